#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "win32/handles.h"

namespace vusk::win32 {

// Carries an operation from a worker thread to the window's thread and
// makes the worker wait for its result. Tasks go to a message-only window
// of the window's thread, so they run from its message loop, in the order
// they were posted, whatever modal loop (a message box, the file dialog)
// is running it at the time.
//
// Not SendMessage: once the window is going, the window's thread stops
// serving such calls and may itself be waiting for the workers, so close()
// releases every waiting worker with a fixed answer instead of leaving it
// blocked for ever.
class WindowThreadDispatcher {
 public:
  // Made on the window's thread, which it then serves.
  WindowThreadDispatcher();
  ~WindowThreadDispatcher();
  WindowThreadDispatcher(const WindowThreadDispatcher&) = delete;
  WindowThreadDispatcher& operator=(const WindowThreadDispatcher&) = delete;

  bool onWindowThread() const { return GetCurrentThreadId() == windowThread_; }

  // Runs `operation` on the window's thread and returns its result: at once
  // when already there, else the calling worker waits for it. After close(),
  // or when closing while it waits, gives `whenClosed` without waiting.
  template <typename Operation>
  auto call(Operation operation, decltype(operation()) whenClosed) -> decltype(operation()) {
    using Result = decltype(operation());
    if (onWindowThread()) return operation();
    auto result = std::make_shared<std::optional<Result>>();
    const std::shared_ptr<Gate> gate = gate_;
    const bool posted = post([gate, result, operation] {
      Result value = operation();
      std::lock_guard lock(gate->mutex);
      *result = std::move(value);
      gate->changed.notify_all();
    });
    if (!posted) return whenClosed;
    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return result->has_value() || gate->closed; });
    return result->has_value() ? std::move(**result) : whenClosed;
  }

  // The same for an operation without a result.
  template <typename Operation>
  void run(Operation operation) {
    call([operation] { operation(); return true; }, false);
  }

  // Queues `task` for the window's thread without waiting (any thread); in
  // order with every other call. False, and dropped, after close().
  bool post(std::function<void()> task);

  // Releases every waiting worker and drops what is queued; later calls
  // return at once. Any thread; stays closed.
  void close();
  bool isClosed() const;

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::deque<std::function<void()>> tasks;
  };

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runQueuedTasks();

  const DWORD windowThread_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  UniqueWindow receiver_;
};

}  // namespace vusk::win32
