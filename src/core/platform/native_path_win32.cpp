#include "platform/native_path.h"

#include "text/utf16_win32.h"

namespace vusk::platform {

// A byte that is not part of well-formed UTF-8 becomes U+FFFD (and names
// no file a user has), and a lone surrogate of a name the other way round:
// the conversion never fails and never stops early.
std::filesystem::path pathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(text::utf16FromUtf8(utf8));
}

std::string utf8Of(const std::filesystem::path& path) { return text::utf8FromUtf16(path.native()); }

}  // namespace vusk::platform
