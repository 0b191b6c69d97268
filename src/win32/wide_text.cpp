#include "win32/wide_text.h"

#include <windows.h>

#include <climits>

#include "text/text_codec.h"

namespace vusk::win32 {

namespace {

std::wstring toWide(UINT codePage, std::string_view bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return {};
  const int length = static_cast<int>(bytes.size());
  const int wideLength = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), wideLength);
  return wide;
}

std::string fromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX / 4) return {};
  const int length = static_cast<int>(wide.size());
  const int byteLength = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(byteLength), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), byteLength, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::wstring fromUtf8(std::string_view utf8) { return toWide(CP_UTF8, utf8); }
std::string toUtf8(std::wstring_view wide) { return fromWide(CP_UTF8, wide); }
std::wstring fromGb18030(std::string_view gb18030) { return fromUtf8(text::fromGb18030(gb18030)); }
std::string toGb18030(std::wstring_view wide) { return text::toGb18030(toUtf8(wide)); }
std::string toAnsiCodePage(std::wstring_view wide) { return fromWide(CP_ACP, wide); }

}  // namespace vusk::win32
