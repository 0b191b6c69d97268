/*
 * Helpers that let tests drive a MainWindow on their own thread and act as its user from another.
 * Message pumping sends every queued message through the window's keyboard handling before
 * translating and dispatching it, and pumpUntil repeats that until a condition holds or time runs
 * out. Controls are found by their described names, and their text, class and place are read back.
 * Message boxes and file dialogs are found by enumerating top-level windows from a worker thread
 * while the caller keeps pumping, then answered with posted commands. runWith runs the program's
 * own loop while a user thread acts on its window and waits for the end.
 */
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/wait_until.h"
#include "win32/wide_text.h"
#include "window/window_description.h"

namespace vusk::win32::testing {

// Empties the queue without waiting; a message the window's keyboard handling accepts is consumed
// and is neither translated nor dispatched.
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
    // The condition is checked before the deadline, so one met on the last pump still counts; a
    // condition that is never true, as in the 300 ms waits, turns this into a timed pump.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    // Sleeps up to 10 ms but wakes at once on new input, so the loop neither spins nor lags.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void pressKey(MainWindow& window, WPARAM key, bool shift) {
  // The thread's key state is what the window asks for Shift.
  BYTE keys[256]{};
  GetKeyboardState(keys);
  const BYTE before = keys[VK_SHIFT];
  // The high bit marks the key as down, which is all the window reads for Shift.
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  const HWND target = GetFocus() ? GetFocus() : window.handle();
  PostMessageW(target, WM_KEYDOWN, key, 1);
  // Repeat count 1 on both; the key-up also sets bit 30 (key was down) and bit 31 (being
  // released), as a real key-up carries.
  PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
  pumpMessages(window);
  // Restored after pumping, because the window reads Shift while the posted keys are handled.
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
  // Sized for the reported length plus the terminator, then cut to the count actually copied.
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
  // Two points of the RECT go from screen coordinates to the parent's client coordinates, the
  // frame a tooltip tool's rect uses.
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

namespace {

BOOL CALLBACK findBox(HWND window, LPARAM found) {
  // Only a visible dialog-class window with exactly this caption counts; returning FALSE stops the
  // enumeration at the first one.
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
    // The first static that is not an icon is taken as the box's message.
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
  // On timeout the result keeps a null box, and the caller checks for that.
  if (!test::waitUntil(boxShown, timeout)) return found;
  // Its controls are made before it shows.
  EnumChildWindows(found.box, &describeChild, reinterpret_cast<LPARAM>(&found));
  const HWND cancel = GetDlgItem(found.box, IDCANCEL);
  found.hasCancel = cancel && IsWindowVisible(cancel);
  return found;
}

FoundBox waitForBox(MainWindow& window, std::chrono::milliseconds timeout) {
  auto found = std::async(std::launch::async, [timeout] { return waitForBox(timeout); });
  // The search itself may use the whole timeout, so pumping for twice as long lets it finish and
  // report rather than be cut short.
  pumpUntil(window, [&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout * 2);
  return found.get();
}

void answerBox(HWND box, int button) {
  // Posted, not sent, so the caller never waits inside the box's modal loop.
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

int runWith(Program& program, const std::function<void(HWND window)>& user) {
  const HWND window = program.window().handle();
  std::atomic<bool> ended{false};
  std::thread userThread([&] {
    user(window);
    if (!test::waitUntil([&] { return ended.load(); }, std::chrono::seconds(30))) {
      // The WM_CLOSE below ends the program's loop, so run returns and the join does not hang.
      ADD_FAILURE() << "the program was still running after 30 s";
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  });
  const int exitCode = program.run();
  ended = true;
  userThread.join();
  return exitCode;
}

HWND waitForFileDialog(HWND window) {
  HWND shown = nullptr;
  const auto dialogShown = [&] {
    // GetLastActivePopup gives the window itself when it has no popup, which the comparison rules
    // out.
    shown = GetLastActivePopup(window);
    return shown != window && IsWindowVisible(shown) && classOf(shown) == L"#32770";
  };
  return test::waitUntil(dialogShown, std::chrono::seconds(10)) ? shown : nullptr;
}

bool chooseFile(MainWindow& window, const std::filesystem::path& file) {
  // Posted so this thread does not wait in the dialog's modal loop; the window's thread must be
  // pumping for the dialog to appear.
  PostMessageW(window.control("按钮1"), BM_CLICK, 0, 0);
  const HWND dialog = waitForFileDialog(window.handle());
  if (dialog == nullptr) return false;
  // The name field: a combo box's edit in the Explorer style, a plain edit otherwise.
  const HWND nameCombo = GetDlgItem(dialog, 0x47c);
  SetWindowTextW(nameCombo ? nameCombo : GetDlgItem(dialog, 0x480), file.c_str());
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // Waits up to 5 s for the dialog to go and returns true even if it is still shown.
  test::waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, std::chrono::seconds(5));
  return true;
}

}  // namespace vusk::win32::testing
