#pragma once

#include <windows.h>

#include <string>

namespace vusk::win32 {

// Replaces the clipboard's content with `text`, in the system's 8-bit text
// format (the ANSI code page) and nothing else. False when the clipboard
// cannot be opened (another program holds it: it keeps its content) or
// would not take the text (it is left empty).
bool placeTextOnClipboard(HWND owner, const std::wstring& text);

}  // namespace vusk::win32
