#pragma once

#include <windows.h>

namespace vusk::win32 {

// Registers a class of the program's own top-level windows, once per
// name: `procedure`, the arrow cursor and the system's dialog face colour,
// as every window of the program is drawn on. Later calls for the same
// name do nothing; a class the system refuses shows when its window cannot
// be made.
void registerProgramWindowClass(const wchar_t* name, WNDPROC procedure);

}  // namespace vusk::win32
