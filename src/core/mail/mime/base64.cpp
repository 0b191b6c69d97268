/*
 * Encodes and decodes MIME base64. Each 3-byte group costs two look-ups in a table that maps every
 * 12-bit value to two characters. Base64LineEncoder builds line-mode output from pieces by
 * carrying up to two leftover bytes between append calls and tracking the column, so CR LF falls
 * after each 76 characters. base64EncodedLength predicts the exact output size of both modes, so
 * the encoders can size their output before writing.
 */
#include "mail/mime/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace vusk::mail {
namespace {

// The index of a character is its 6-bit value, and the array holds 64 characters plus the
// terminating NUL.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLineChars = 76;
// 19 groups a line, so one full line carries 57 input bytes.
constexpr std::size_t kGroupsPerLine = kLineChars / 4;

// Two output characters for every 12-bit value: halves the table look-ups.
const std::array<char[2], 4096>& pairTable() {
  // Built once, on first use. Entry v holds the character for its high 6 bits, then the one for
  // its low 6 bits: for v = 65 both are 'B'.
  static const auto table = [] {
    std::array<char[2], 4096> t{};
    for (unsigned v = 0; v < 4096; ++v) {
      t[v][0] = kAlphabet[v >> 6];
      t[v][1] = kAlphabet[v & 0x3F];
    }
    return t;
  }();
  return table;
}

inline char* encodeGroup(const unsigned char* in, char* out, const std::array<char[2], 4096>& pairs) {
  // For "Man" v is 0x4D616E: the high half 0x4D6 gives "TW" and the low half 0x16E gives "Fu".
  const unsigned v = (unsigned(in[0]) << 16) | (unsigned(in[1]) << 8) | in[2];
  const char* hi = pairs[v >> 12];
  const char* lo = pairs[v & 0xFFF];
  out[0] = hi[0];
  out[1] = hi[1];
  out[2] = lo[0];
  out[3] = lo[1];
  return out + 4;
}

// Two groups (6 bytes, 8 characters) at once: one 48-bit value, four
// table look-ups.
inline char* encodeTwoGroups(const unsigned char* in, char* out, const std::array<char[2], 4096>& pairs) {
  // The shifts 36, 24, 12 and 0 take the four 12-bit slices of the 48-bit value in order.
  const std::uint64_t v = (std::uint64_t(in[0]) << 40) | (std::uint64_t(in[1]) << 32) | (std::uint64_t(in[2]) << 24) |
                          (std::uint64_t(in[3]) << 16) | (std::uint64_t(in[4]) << 8) | std::uint64_t(in[5]);
  std::memcpy(out, pairs[(v >> 36) & 0xFFF], 2);
  std::memcpy(out + 2, pairs[(v >> 24) & 0xFFF], 2);
  std::memcpy(out + 4, pairs[(v >> 12) & 0xFFF], 2);
  std::memcpy(out + 6, pairs[v & 0xFFF], 2);
  return out + 8;
}

// The 2 or 3 characters and fill of a last group of 1 or 2 bytes.
inline char* encodeTail(const unsigned char* in, std::size_t count, char* out) {
  // For the single byte 'M', v is 0x4D0000, giving "TQ=="; two bytes give three characters and one
  // '='.
  const unsigned v = (unsigned(in[0]) << 16) | (count > 1 ? unsigned(in[1]) << 8 : 0u);
  out[0] = kAlphabet[(v >> 18) & 0x3F];
  out[1] = kAlphabet[(v >> 12) & 0x3F];
  out[2] = count > 1 ? kAlphabet[(v >> 6) & 0x3F] : '=';
  out[3] = '=';
  return out + 4;
}

}  // namespace

std::size_t base64EncodedLength(std::size_t inputLength, bool lineMode) {
  const std::size_t groups = inputLength / 3;
  std::size_t length = 4 * groups + (inputLength % 3 ? 4 : 0);
  // Adds one CR LF per completed 19-group line plus the closing one. A tail group never completes
  // a line: 58 bytes give 76 + 4 + 2 + 2 = 84.
  if (lineMode) length += 2 * (groups / kGroupsPerLine) + 2;
  return length;
}

std::string base64Encode(std::string_view bytes, bool lineMode) {
  std::string out;
  // Plain mode is sized exactly once and filled in place, with no line breaks.
  if (!lineMode) {
    out.resize(base64EncodedLength(bytes.size(), false));
    const auto& pairs = pairTable();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    const std::size_t groups = bytes.size() / 3;
    for (std::size_t g = 0; g < groups; ++g, in += 3) o = encodeGroup(in, o, pairs);
    if (bytes.size() % 3) encodeTail(in, bytes.size() % 3, o);
    return out;
  }
  // Line mode goes through the encoder. Reserving the exact length keeps its appends from
  // reallocating.
  out.reserve(base64EncodedLength(bytes.size(), true));
  Base64LineEncoder encoder(out);
  encoder.append(bytes);
  encoder.finish();
  return out;
}

void Base64LineEncoder::encodeGroups(const unsigned char* in, std::size_t groups) {
  const auto& pairs = pairTable();
  // Room for the groups and one CR LF after every line they can complete.
  const std::size_t start = out_.size();
  // (column_/4 + groups)/19 counts the lines these groups complete. With 18 groups already on the
  // line and 3 new ones, that is one CR LF.
  out_.resize(start + 4 * groups + 2 * ((column_ / 4 + groups) / kGroupsPerLine));
  char* o = out_.data() + start;
  while (groups > 0) {
    // Each run stops at the end of the current line, so column_ stays a multiple of 4 and never
    // passes 76.
    const std::size_t room = kGroupsPerLine - column_ / 4;
    const std::size_t run = groups < room ? groups : room;
    std::size_t g = 0;
    for (; g + 2 <= run; g += 2, in += 6) o = encodeTwoGroups(in, o, pairs);
    if (g < run) {
      o = encodeGroup(in, o, pairs);
      in += 3;
    }
    groups -= run;
    column_ += 4 * run;
    if (column_ == kLineChars) {
      *o++ = '\r';
      *o++ = '\n';
      column_ = 0;
    }
  }
}

void Base64LineEncoder::append(std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  // Bytes left over from the previous call are topped up first, so groups keep their order across
  // pieces.
  while (pendingCount_ > 0 && pendingCount_ < 3 && size > 0) {
    pending_[pendingCount_++] = *in++;
    --size;
  }
  if (pendingCount_ == 3) {
    encodeGroups(pending_, 1);
    pendingCount_ = 0;
  }
  // Whole groups are encoded straight from the input. The 0 to 2 bytes left stay pending, since a
  // full pending group was emitted above.
  const std::size_t groups = size / 3;
  encodeGroups(in, groups);
  in += 3 * groups;
  size -= 3 * groups;
  for (; size > 0; --size) pending_[pendingCount_++] = *in++;
}

void Base64LineEncoder::finish() {
  // column_ is at most 72 here, so the tail group never overruns a line.
  if (pendingCount_ > 0) {
    char tail[4];
    encodeTail(pending_, pendingCount_, tail);
    out_.append(tail, 4);
    pendingCount_ = 0;
  }
  // Every text ends with CR LF. Because column_ is reset, the next append starts a new text.
  out_ += "\r\n";
  column_ = 0;
}

std::string base64Decode(std::string_view text) {
  // Built at compile time. Any byte outside the alphabet maps to -1.
  static constexpr auto kValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
  }();
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int bits = 0;
  for (const char c : text) {
    // Everything after the first '=' is ignored, including any further base64.
    if (c == '=') break;
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // Bits are gathered six at a time, and each full byte is emitted. Fewer than 8 bits left at
    // the end are fill and are dropped: "TQ==" gives 'M' with 4 bits discarded.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace vusk::mail
