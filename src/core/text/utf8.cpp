#include "text/utf8.h"

#include <cstddef>

namespace vusk::text {
namespace {

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Length of the well-formed sequence at `pos` (the table of well-formed
// byte sequences in the Unicode standard), or 0 when there is none.
std::size_t sequenceLength(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t offset) -> unsigned char {
    return pos + offset < bytes.size() ? static_cast<unsigned char>(bytes[pos + offset]) : 0;
  };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  // The allowed range of the second byte depends on the lead byte; every
  // later byte is 80..BF.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (inRange(lead, 0xE1, 0xEC) || inRange(lead, 0xEE, 0xEF)) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;  // no surrogates
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (inRange(lead, 0xF1, 0xF3)) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (!inRange(at(1), low, high)) return 0;
  for (std::size_t offset = 2; offset < length; ++offset)
    if (!inRange(at(offset), 0x80, 0xBF)) return 0;
  return length;
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = sequenceLength(bytes, pos);
    if (length == 0) {
      out += kReplacement;
      ++pos;
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace vusk::text
