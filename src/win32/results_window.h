#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win32/dpi_scale.h"
#include "win32/handles.h"
#include "win32/program_icon.h"
#include "window/results_list.h"

namespace vusk::win32 {

// One results list on the screen, as the core describes it
// (window/results_list.h): a top-level window of its own, with no owner,
// so the main window stays usable beside it; a report-style list-view with
// the described columns and one row per vendor, and below it a line of
// text. It may be resized: the table takes what the line leaves, and its
// last column what the others leave of its width.
//
// It knows nothing of verdicts: it shows the texts it is given. The close
// box, Esc and Alt+F4 ask the owner to close it (`closeAsked`); the owner
// then destroys it, from within that call if it likes.
class ResultsWindow {
 public:
  using Row = std::array<std::wstring, window::kResultsColumnCount>;

  // Made on the window's thread and shown at once, in front.
  ResultsWindow(DpiScale scale, const std::vector<Row>& rows, const std::wstring& line,
                std::function<void()> closeAsked);
  ~ResultsWindow();
  ResultsWindow(const ResultsWindow&) = delete;
  ResultsWindow& operator=(const ResultsWindow&) = delete;

  HWND handle() const { return window_.get(); }
  HWND table() const { return table_; }
  HWND lineLabel() const { return line_; }

  // Row `index` shows `cells` instead; nothing when there is no such row.
  void showRow(std::size_t index, const Row& cells);
  void showLine(const std::wstring& text);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void buildTable(const std::vector<Row>& rows);
  // Places the table and the line in the client area, and fits the last
  // column to what is left of the table's width.
  void layOut();
  // The owner is asked once the message that asked has been handled: a
  // control must not be destroyed while it is still telling its parent a key.
  void askToClose() { PostMessageW(window_.get(), WM_CLOSE, 0, 0); }

  DpiScale scale_;
  UniqueFont font_;
  ProgramIcons icons_;
  std::function<void()> closeAsked_;
  UniqueWindow window_;
  HWND table_ = nullptr;  // children: the window destroys them
  HWND line_ = nullptr;
};

}  // namespace vusk::win32
