#pragma once

// The results list windows of this process, read as a user sees them:
// through their controls' messages, from any thread while the window's
// thread serves them.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace vusk::win32::testing {

using Cells = std::vector<std::wstring>;

// The results list windows this process shows.
std::vector<HWND> resultsWindows();
// The one results list window shown within `timeout`, or nothing while
// none or several are.
HWND waitForOneResultsWindow(std::chrono::milliseconds timeout);

HWND tableOf(HWND list);  // its list-view
HWND lineOf(HWND list);   // the line below the table

// What a list window shows.
struct ListShown {
  std::wstring title;
  std::vector<std::wstring> captions;
  std::vector<Cells> rows;
  std::wstring line;
};
ListShown shownIn(HWND list);

}  // namespace vusk::win32::testing
