/*
 * Converts between a Windows code page and UTF-16 in two passes. A first call with no buffer asks
 * the system for the result's length, a string of that size is made, and a second call fills it.
 * Either direction returns empty for empty input, for input whose length would overflow the int
 * the calls take, or when the length query fails.
 */
#include "text/utf16_win32.h"

#include <climits>

namespace vusk::text {

std::wstring utf16FromCodePage(UINT codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  const int wideLength = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  if (wideLength <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), wideLength);
  return wide;
}

std::string codePageFromUtf16(UINT codePage, std::wstring_view wide) {
  // A unit takes at most four bytes (UTF-8): the result's length must fit.
  if (wide.empty() || wide.size() > INT_MAX / 4) return {};
  const int length = static_cast<int>(wide.size());
  const int byteLength = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (byteLength <= 0) return {};
  std::string bytes(static_cast<std::size_t>(byteLength), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), byteLength, nullptr, nullptr);
  return bytes;
}

}  // namespace vusk::text
