#include "window_test_support.h"

#include <future>

#include "support/wait_until.h"
#include "win32/wide_text.h"
#include "window/window_description.h"

namespace vusk::win32::testing {

void pumpMessages(MainWindow& window) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (window.handleKeyboard(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool pumpUntil(MainWindow& window, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pumpMessages(window);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void pressKey(MainWindow& window, WPARAM key, bool shift) {
  // The thread's key state is what the window asks for Shift.
  BYTE keys[256]{};
  GetKeyboardState(keys);
  const BYTE before = keys[VK_SHIFT];
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  const HWND target = GetFocus() ? GetFocus() : window.handle();
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  pumpMessages(window);
  keys[VK_SHIFT] = before;
  SetKeyboardState(keys);
}

std::string nameOf(const MainWindow& window, HWND control) {
  for (const vusk::window::Control& described : vusk::window::controls())
    if (window.control(described.name) == control) return std::string(described.name);
  return "(none)";
}

std::wstring textOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

std::wstring classOf(HWND window) {
  wchar_t name[64]{};
  GetClassNameW(window, name, 64);
  return name;
}

RECT placeOf(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

namespace {

BOOL CALLBACK findBox(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && classOf(window) == L"#32770" && textOf(window) == L"信息：") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK describeChild(HWND child, LPARAM found) {
  auto& box = *reinterpret_cast<FoundBox*>(found);
  if (!IsWindowVisible(child) || classOf(child) != L"Static") return TRUE;
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    // The box keeps its icon control when it has no icon, empty.
    box.hasIcon = box.hasIcon || SendMessageW(child, STM_GETICON, 0, 0) != 0;
  } else if (box.text.empty()) {
    box.text = textOf(child);
  }
  return TRUE;
}

}  // namespace

FoundBox waitForBox(std::chrono::milliseconds timeout) {
  FoundBox found;
  const auto boxShown = [&] {
    EnumWindows(&findBox, reinterpret_cast<LPARAM>(&found.box));
    return found.box != nullptr;
  };
  if (!test::waitUntil(boxShown, timeout)) return found;
  // Its controls are made before it shows.
  EnumChildWindows(found.box, &describeChild, reinterpret_cast<LPARAM>(&found));
  const HWND cancel = GetDlgItem(found.box, IDCANCEL);
  found.hasCancel = cancel && IsWindowVisible(cancel);
  return found;
}

FoundBox waitForBox(MainWindow& window, std::chrono::milliseconds timeout) {
  auto found = std::async(std::launch::async, [timeout] { return waitForBox(timeout); });
  pumpUntil(window, [&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout * 2);
  return found.get();
}

void answerBox(HWND box, int button) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

}  // namespace vusk::win32::testing
