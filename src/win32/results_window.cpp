#include "win32/results_window.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "win32/gui_font.h"
#include "win32/wide_text.h"
#include "win32/window_class.h"

namespace vusk::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VuskResultsList";
// The room around the table and the line, and the line's room above and
// below its text, at 96 DPI.
constexpr int kMargin = 8;
constexpr int kLinePadding = 4;

void registerWindowClass(WNDPROC procedure) {
  static const bool registered = [procedure] {
    // The list-view lives in the common controls.
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&classes);
    registerProgramWindowClass(kWindowClass, procedure);
    return true;
  }();
  static_cast<void>(registered);
}

// The height of a line of `font`'s text.
int textHeight(HFONT font) {
  const ScreenContext screen;
  const HGDIOBJ previous = SelectObject(screen.get(), font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(screen.get(), &metrics);
  SelectObject(screen.get(), previous);
  return metrics.tmHeight;
}

// The list-view's own messages take texts as non-constant pointers.
wchar_t* textFor(const std::wstring& text) { return const_cast<wchar_t*>(text.c_str()); }

void setCell(HWND table, int row, int column, const std::wstring& text) {
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = textFor(text);
  SendMessageW(table, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

ResultsWindow::ResultsWindow(DpiScale scale, const std::vector<Row>& rows, const std::wstring& line,
                             std::function<void()> closeAsked)
    : scale_(scale), font_(makeGuiFont(scale_)), closeAsked_(std::move(closeAsked)) {
  registerWindowClass(&ResultsWindow::procedure);
  // No owner: the list neither stays above the main window nor goes with
  // it when that is minimised, and has a task-bar button of its own. Where
  // it opens is the system's choice, so that several lists do not cover
  // each other exactly.
  window_.reset(CreateWindowExW(0, kWindowClass, fromGb18030(window::resultsTitle()).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                scale_(window::kResultsOuterSize.width), scale_(window::kResultsOuterSize.height),
                                nullptr, nullptr, GetModuleHandleW(nullptr), this));
  icons_.setOn(window_.get());
  buildTable(rows);
  // One line, cut with an ellipsis where the window is too narrow for it.
  line_ = CreateWindowExW(0, L"STATIC", line.c_str(),
                          WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0,
                          window_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(line_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  layOut();
  ShowWindow(window_.get(), SW_SHOWNORMAL);
  UpdateWindow(window_.get());
}

ResultsWindow::~ResultsWindow() {
  // Messages of the window's own destruction find no ResultsWindow to call.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void ResultsWindow::buildTable(const std::vector<Row>& rows) {
  table_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, 0, 0, 0,
                           0, window_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(table_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  SendMessageW(table_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  int index = 0;
  for (const window::ResultsColumn& described : window::resultsColumns()) {
    const std::wstring caption = fromGb18030(described.caption);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = scale_(described.width);
    column.pszText = textFor(caption);
    column.iSubItem = index;
    SendMessageW(table_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    ++index;
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = textFor(rows[row][0]);
    SendMessageW(table_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < window::kResultsColumnCount; ++column)
      setCell(table_, static_cast<int>(row), column, rows[row][static_cast<std::size_t>(column)]);
  }
}

void ResultsWindow::showRow(std::size_t index, const Row& cells) {
  if (index >= static_cast<std::size_t>(SendMessageW(table_, LVM_GETITEMCOUNT, 0, 0))) return;
  for (int column = 0; column < window::kResultsColumnCount; ++column)
    setCell(table_, static_cast<int>(index), column, cells[static_cast<std::size_t>(column)]);
}

void ResultsWindow::showLine(const std::wstring& text) { SetWindowTextW(line_, text.c_str()); }

void ResultsWindow::layOut() {
  if (!table_ || !line_) return;  // still being built
  RECT client{};
  GetClientRect(window_.get(), &client);
  const int margin = scale_(kMargin);
  const int lineHeight = textHeight(font_.get()) + 2 * scale_(kLinePadding);
  const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
  const int lineTop = std::max(margin, static_cast<int>(client.bottom) - margin - lineHeight);
  MoveWindow(table_, margin, margin, width, std::max(0, lineTop - 2 * margin), TRUE);
  MoveWindow(line_, margin, lineTop, width, lineHeight, TRUE);
  // The last column takes what the others leave, as they are now: the
  // user may have dragged them wider or narrower.
  RECT inside{};
  GetClientRect(table_, &inside);
  int others = 0;
  for (int column = 0; column + 1 < window::kResultsColumnCount; ++column)
    others += static_cast<int>(SendMessageW(table_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  SendMessageW(table_, LVM_SETCOLUMNWIDTH, window::kResultsColumnCount - 1,
               MAKELPARAM(std::max(0, static_cast<int>(inside.right) - others), 0));
}

LRESULT CALLBACK ResultsWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<ResultsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->onMessage(message, wParam, lParam);
}

LRESULT ResultsWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      layOut();
      return 0;
    case WM_SETFOCUS:
      // The table is the one control that takes the keyboard.
      SetFocus(table_);
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == table_ && header->code == LVN_KEYDOWN &&
          reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_ESCAPE) {
        askToClose();
        return 0;
      }
      break;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        askToClose();
        return 0;
      }
      break;
    case WM_CLOSE: {
      // The owner may destroy this object in the call: nothing of it is
      // touched afterwards, not even the handler being run.
      const std::function<void()> closeAsked = closeAsked_;
      if (closeAsked) closeAsked();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_.get(), message, wParam, lParam);
}

}  // namespace vusk::win32
