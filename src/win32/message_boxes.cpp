#include "win32/message_boxes.h"

#include <commctrl.h>

#include "win32/handles.h"
#include "win32/wide_text.h"
#include "window/window_description.h"

#include <string_view>

namespace vusk::win32 {

namespace {

const wchar_t* title() {
  static const std::wstring described = fromGb18030(window::messageBoxTitle());
  return described.c_str();
}

// MB_TASKMODAL with no owner: every top-level window of the calling thread
// is disabled while the box is up, and no other thread's window.
UINT boxStyle(bool withCancel) { return (withCancel ? MB_OKCANCEL : MB_OK) | MB_TASKMODAL | MB_SETFOREGROUND; }

}  // namespace

// The box being shown on this thread, found by a hook on the thread's own
// window creation: MessageBoxW does not hand its window out.
struct BoxWatch {
  MessageBoxes* boxes = nullptr;
  HWND box = nullptr;

  static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
};

namespace {

thread_local BoxWatch currentWatch;

}  // namespace

LRESULT CALLBACK BoxWatch::hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && currentWatch.boxes && !currentWatch.box) {
    // The box is the dialog window the call makes. Not simply the first
    // top-level window: a thread's first window may bring the system's
    // input-method window with it.
    const auto window = reinterpret_cast<HWND>(wParam);
    const auto* creation = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    wchar_t windowClass[16]{};
    GetClassNameW(window, windowClass, 16);
    if (!(creation->lpcs->style & WS_CHILD) && std::wstring_view(windowClass) == L"#32770") {
      currentWatch.box = window;
      currentWatch.boxes->opened(window);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool MessageBoxes::show(const std::wstring& text, bool withCancel) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
  }
  currentWatch = {this, nullptr};
  const UniqueHook hook(SetWindowsHookExW(WH_CBT, &BoxWatch::hook, nullptr, GetCurrentThreadId()));
  const int answer = MessageBoxW(nullptr, text.c_str(), title(), boxStyle(withCancel));
  const HWND box = currentWatch.box;
  currentWatch = {};
  finished(box);
  std::lock_guard lock(mutex_);
  return answer == IDOK && !closed_;
}

std::optional<std::size_t> MessageBoxes::ask(HWND owner, const std::wstring& text,
                                             const std::vector<std::wstring>& buttons, std::size_t escapeButton) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
  }
  // The buttons' ids: apart from IDOK, IDCANCEL and the other standard ones.
  constexpr int kFirstButtonId = kFirstQuestionButtonId;
  std::vector<TASKDIALOG_BUTTON> described;
  // The Esc button's id is IDCANCEL: the dialog manager turns Esc into
  // that command, which wine's task dialog takes only from a button of its
  // own with that id.
  const auto idOf = [&](std::size_t i) { return i == escapeButton ? IDCANCEL : kFirstButtonId + static_cast<int>(i); };
  for (std::size_t i = 0; i < buttons.size(); ++i) described.push_back({idOf(i), buttons[i].c_str()});
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  // Esc and the close box end it with IDCANCEL; the text's line ends are kept.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title();
  config.pszContent = text.c_str();
  config.cButtons = static_cast<UINT>(described.size());
  config.pButtons = described.data();
  config.nDefaultButton = idOf(0);
  currentWatch = {this, nullptr};
  const UniqueHook hook(SetWindowsHookExW(WH_CBT, &BoxWatch::hook, nullptr, GetCurrentThreadId()));
  int pressed = IDCANCEL;
  const HRESULT shown = TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
  const HWND box = currentWatch.box;
  currentWatch = {};
  finished(box);
  std::lock_guard lock(mutex_);
  if (FAILED(shown) || closed_) return std::nullopt;
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (pressed == idOf(i)) return i;
  return std::nullopt;
}

void MessageBoxes::opened(HWND box) {
  std::lock_guard lock(mutex_);
  open_.insert(box);
  // Closed while the box was on its way: it goes as soon as it runs.
  if (closed_) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

void MessageBoxes::finished(HWND box) {
  std::lock_guard lock(mutex_);
  open_.erase(box);
}

void MessageBoxes::closeAll() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // A box with OK alone takes IDCANCEL as its Esc, and ends as well.
  for (HWND box : open_) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

void showProgramMessage(const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), title(), boxStyle(false)); }

}  // namespace vusk::win32
