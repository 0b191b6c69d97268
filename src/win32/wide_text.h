#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vusk::win32 {

// The window speaks UTF-16, the core GB18030 (its texts) and UTF-8 (its
// paths and this front end's own fixed texts): the conversions happen
// here, at the edge. Each is total: what cannot be converted becomes
// U+FFFD, so a stray byte never loses the rest of a text.
std::wstring fromUtf8(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
std::wstring fromGb18030(std::string_view gb18030);
std::string toGb18030(std::wstring_view wide);

// The text in the system's ANSI code page, as the clipboard's 8-bit text
// format carries it.
std::string toAnsiCodePage(std::wstring_view wide);

// A control's or window's text as it is now (GetWindowTextW), whole.
std::wstring windowText(HWND control);

}  // namespace vusk::win32
