#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vusk::win32 {

// The program's message box: the described title, no icon, no owner window, OK
// alone or OK and Cancel. It belongs to the thread that shows it and is
// modal to that thread only: from the window's thread it disables the
// window until answered; from a worker it leaves the window usable while
// the worker waits for the answer.
//
// Every box shown through one MessageBoxes can be dismissed from another
// thread (closeAll), so a closing window never waits on a worker's box.
// The id of a question's first button; the others follow it, but for the
// one Esc presses, whose id is IDCANCEL.
inline constexpr int kFirstQuestionButtonId = 1000;

class MessageBoxes {
 public:
  MessageBoxes() = default;
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  // Shows the box on the calling thread and waits for the answer: true for
  // OK; Cancel, Esc, the close box and closeAll() give false.
  bool show(const std::wstring& text, bool withCancel);

  // A question with the described buttons (caption, left to right; the
  // first the default) over `owner`, which it disables until answered, on
  // the calling thread: the index of the button pressed. Esc and the close
  // box press button `escapeButton`; closeAll() gives nothing. No icon; the
  // described title.
  std::optional<std::size_t> ask(HWND owner, const std::wstring& text, const std::vector<std::wstring>& buttons,
                                 std::size_t escapeButton);

  // Dismisses every open box as if cancelled; later boxes are not shown
  // and answer false. Any thread.
  void closeAll();

 private:
  friend struct BoxWatch;
  // A box this object showed has just been made (its own thread).
  void opened(HWND box);
  void finished(HWND box);

  std::mutex mutex_;
  bool closed_ = false;
  std::set<HWND> open_;
};

// The plain box, for a fault before there is any window (the settings).
void showProgramMessage(const std::wstring& text);

}  // namespace vusk::win32
