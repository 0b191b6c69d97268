#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "win32/handles.h"
#include "workflow/worker_gate.h"

namespace vusk::win32 {

// The Win32 way to the window's thread: tasks go to a message-only window
// of that thread, so they run from its message loop, in the order they were
// posted, whatever modal loop (a message box, the file dialog) is running
// it at the time.
class WindowThreadQueue {
 public:
  // Made on the window's thread, which it then serves.
  WindowThreadQueue();
  ~WindowThreadQueue();
  WindowThreadQueue(const WindowThreadQueue&) = delete;
  WindowThreadQueue& operator=(const WindowThreadQueue&) = delete;

  // Queues `task` (any thread).
  void operator()(std::function<void()> task);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runNextTask();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  UniqueWindow receiver_;
};

// Carries a worker's call to the window's thread and makes the worker wait,
// until the window begins closing (see workflow::WorkerGate).
using WindowThreadDispatcher = workflow::WorkerGate<WindowThreadQueue>;

}  // namespace vusk::win32
