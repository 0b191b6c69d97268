#pragma once

// Windows only: its own calls speak UTF-16.

#include <windows.h>

#include <string>
#include <string_view>

namespace vusk::text {

// Between UTF-16 and the bytes of a Windows code page (CP_UTF8 for UTF-8,
// CP_ACP for the system's ANSI code page). Total, as the system converts:
// what a code page cannot hold becomes its replacement character, so a
// stray unit never loses the rest of a text. Empty for an empty text or
// one too long for the system's calls.
std::wstring utf16FromCodePage(UINT codePage, std::string_view bytes);
std::string codePageFromUtf16(UINT codePage, std::wstring_view wide);

inline std::wstring utf16FromUtf8(std::string_view utf8) { return utf16FromCodePage(CP_UTF8, utf8); }
inline std::string utf8FromUtf16(std::wstring_view wide) { return codePageFromUtf16(CP_UTF8, wide); }

}  // namespace vusk::text
