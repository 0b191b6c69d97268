#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/main_window.h"
#include "win32/program.h"

namespace vusk::win32::testing {

// Serves the window's thread's messages, the window's keyboard first, as
// the program's loop does, until none is waiting.
void pumpMessages(MainWindow& window);

// Serves messages until `done` holds or `timeout` has passed; whether it held.
bool pumpUntil(MainWindow& window, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A key press on the control with the focus, through the window's own
// message loop; Shift held when asked.
void pressKey(MainWindow& window, WPARAM key, bool shift = false);

// The layout's name of `control`, or "(none)".
std::string nameOf(const MainWindow& window, HWND control);

std::wstring textOf(HWND window);
std::wstring classOf(HWND window);
// The control's rectangle in its parent's client area.
RECT placeOf(HWND control);

// A program message box shown by any thread of this process.
struct FoundBox {
  HWND box = nullptr;
  std::wstring text;     // the message
  bool hasIcon = false;  // a visible icon beside it
  bool hasCancel = false;
};
// The first visible box titled "信息：" that appears within `timeout`, or
// nothing in `box`. Pumps nothing: call it from a thread other than the
// box's when that thread is blocked in it.
FoundBox waitForBox(std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same while this thread serves the window's messages: a box being
// made talks to the window of the thread that was active before it.
FoundBox waitForBox(MainWindow& window, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Presses OK (IDOK) or Cancel (IDCANCEL) on a box of another thread.
void answerBox(HWND box, int button);

// Runs the program on this thread with `user` acting on another, as a user
// at the screen does; a program still running 30 s after `user` returned
// is closed so the test cannot hang. The program's exit code.
int runWith(Program& program, const std::function<void(HWND window)>& user);

// The open-file dialog of `window`, once it shows (another thread).
HWND waitForFileDialog(HWND window);
// Presses Browse and chooses `file` in the open-file dialog, as the user
// does (another thread); false when the dialog never showed.
bool chooseFile(MainWindow& window, const std::filesystem::path& file);

}  // namespace vusk::win32::testing
