#include "win32/wide_text.h"

#include "text/text_codec.h"
#include "text/utf16_win32.h"

namespace vusk::win32 {

std::wstring fromUtf8(std::string_view utf8) { return text::utf16FromUtf8(utf8); }
std::string toUtf8(std::wstring_view wide) { return text::utf8FromUtf16(wide); }
std::wstring fromGb18030(std::string_view gb18030) { return fromUtf8(text::fromGb18030(gb18030)); }
std::string toGb18030(std::wstring_view wide) { return text::toGb18030(toUtf8(wide)); }
std::string toAnsiCodePage(std::wstring_view wide) { return text::codePageFromUtf16(CP_ACP, wide); }

std::wstring windowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

}  // namespace vusk::win32
