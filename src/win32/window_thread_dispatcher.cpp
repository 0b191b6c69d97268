#include "win32/window_thread_dispatcher.h"

#include <utility>

namespace vusk::win32 {

namespace {

constexpr wchar_t kReceiverClass[] = L"VuskWindowThreadTasks";
constexpr UINT kRunTask = WM_APP + 1;

}  // namespace

WindowThreadQueue::WindowThreadQueue() {
  static const bool registered = [] {
    WNDCLASSEXW receiverClass{};
    receiverClass.cbSize = sizeof receiverClass;
    receiverClass.lpfnWndProc = &WindowThreadQueue::procedure;
    receiverClass.hInstance = GetModuleHandleW(nullptr);
    receiverClass.lpszClassName = kReceiverClass;
    return RegisterClassExW(&receiverClass) != 0;
  }();
  static_cast<void>(registered);
  receiver_.reset(CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
  SetWindowLongPtrW(receiver_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowThreadQueue::~WindowThreadQueue() { SetWindowLongPtrW(receiver_.get(), GWLP_USERDATA, 0); }

void WindowThreadQueue::operator()(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(receiver_.get(), kRunTask, 0, 0);
}

void WindowThreadQueue::runNextTask() {
  // One task per message, taken out under the lock and run without it: a
  // task may show a box whose loop runs the next ones meanwhile.
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

LRESULT CALLBACK WindowThreadQueue::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    if (auto* self = reinterpret_cast<WindowThreadQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      self->runNextTask();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vusk::win32
