#include "win32/window_thread_dispatcher.h"

namespace vusk::win32 {

namespace {

constexpr wchar_t kReceiverClass[] = L"VuskWindowThreadTasks";
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

WindowThreadDispatcher::WindowThreadDispatcher() : windowThread_(GetCurrentThreadId()) {
  static const bool registered = [] {
    WNDCLASSEXW receiverClass{};
    receiverClass.cbSize = sizeof receiverClass;
    receiverClass.lpfnWndProc = &WindowThreadDispatcher::procedure;
    receiverClass.hInstance = GetModuleHandleW(nullptr);
    receiverClass.lpszClassName = kReceiverClass;
    return RegisterClassExW(&receiverClass) != 0;
  }();
  static_cast<void>(registered);
  receiver_.reset(CreateWindowExW(0, kReceiverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr));
  SetWindowLongPtrW(receiver_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowThreadDispatcher::~WindowThreadDispatcher() {
  close();
  SetWindowLongPtrW(receiver_.get(), GWLP_USERDATA, 0);
}

bool WindowThreadDispatcher::post(std::function<void()> task) {
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->closed) return false;
    gate_->tasks.push_back(std::move(task));
  }
  PostMessageW(receiver_.get(), kRunTasks, 0, 0);
  return true;
}

void WindowThreadDispatcher::runQueuedTasks() {
  // One task per message, each taken out under the lock and run without
  // it: a task may show a box whose loop runs the next ones meanwhile.
  std::function<void()> task;
  {
    std::lock_guard lock(gate_->mutex);
    if (gate_->closed || gate_->tasks.empty()) return;
    task = std::move(gate_->tasks.front());
    gate_->tasks.pop_front();
  }
  task();
}

void WindowThreadDispatcher::close() {
  std::lock_guard lock(gate_->mutex);
  gate_->closed = true;
  gate_->tasks.clear();
  gate_->changed.notify_all();
}

bool WindowThreadDispatcher::isClosed() const {
  std::lock_guard lock(gate_->mutex);
  return gate_->closed;
}

LRESULT CALLBACK WindowThreadDispatcher::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTasks) {
    if (auto* self = reinterpret_cast<WindowThreadDispatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      self->runQueuedTasks();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vusk::win32
