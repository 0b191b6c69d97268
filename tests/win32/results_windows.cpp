#include "results_windows.h"

#include <commctrl.h>

#include "support/wait_until.h"
#include "window_test_support.h"

namespace vusk::win32::testing {
namespace {

BOOL CALLBACK collectResultsWindow(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && classOf(window) == L"VuskResultsList")
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> resultsWindows() {
  std::vector<HWND> found;
  EnumWindows(&collectResultsWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND waitForOneResultsWindow(std::chrono::milliseconds timeout) {
  HWND list = nullptr;
  test::waitUntil(
      [&] {
        const auto shown = resultsWindows();
        list = shown.size() == 1 ? shown.front() : nullptr;
        return list != nullptr;
      },
      timeout);
  return list;
}

HWND tableOf(HWND list) { return FindWindowExW(list, nullptr, WC_LISTVIEWW, nullptr); }
HWND lineOf(HWND list) { return FindWindowExW(list, nullptr, L"Static", nullptr); }

ListShown shownIn(HWND list) {
  ListShown shown{textOf(list), {}, {}, textOf(lineOf(list))};
  const HWND table = tableOf(list);
  const HWND header = reinterpret_cast<HWND>(SendMessageW(table, LVM_GETHEADER, 0, 0));
  const int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int column = 0; column < columns; ++column) {
    wchar_t caption[256]{};
    LVCOLUMNW described{};
    described.mask = LVCF_TEXT;
    described.pszText = caption;
    described.cchTextMax = 256;
    SendMessageW(table, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&described));
    shown.captions.emplace_back(caption);
  }
  const int rows = static_cast<int>(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    Cells cells;
    for (int column = 0; column < columns; ++column) {
      wchar_t text[1024]{};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 1024;
      SendMessageW(table, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      cells.emplace_back(text);
    }
    shown.rows.push_back(cells);
  }
  return shown;
}

}  // namespace vusk::win32::testing
