#pragma once

#include "win32/handles.h"

namespace vusk::win32 {

// The program's icon from its resources, at the size the system metrics
// `metricX` and `metricY` give (SM_CXICON/SM_CYICON for the task bar,
// SM_CXSMICON/SM_CYSMICON for the title bar); none when the program carries
// no icon (the test programs).
UniqueIcon loadProgramIcon(int metricX, int metricY);

// The program's icon at both sizes, for a window's task-bar button and
// title bar; each window keeps its own for as long as it lives.
struct ProgramIcons {
  UniqueIcon bigIcon = loadProgramIcon(SM_CXICON, SM_CYICON);
  UniqueIcon smallIcon = loadProgramIcon(SM_CXSMICON, SM_CYSMICON);

  void setOn(HWND window) const;
};

}  // namespace vusk::win32
