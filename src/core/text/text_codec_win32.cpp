// Text conversion with Windows' code-page functions: code page 936 (GBK)
// for every character GBK has, 54936 (GB18030) for the four-byte forms of
// the rest. The functions would replace a bad sequence in their own way, so
// the input is cut into sequences here and each bad byte becomes U+FFFD, as
// the converter on other systems does it.
#include <windows.h>

#include "text/text_codec.h"
#include "text/utf16_win32.h"

namespace vusk::text {
namespace {

constexpr UINT kGbkCodePage = 936;
constexpr UINT kGb18030CodePage = 54936;
constexpr wchar_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementGb18030 = "\x84\x31\xa4\x37";

void appendUtf16(std::wstring& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out += static_cast<wchar_t>(codePoint);
  } else {
    codePoint -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (codePoint >> 10));
    out += static_cast<wchar_t>(0xDC00 + (codePoint & 0x3FF));
  }
}

// The UTF-8 sequence at the start of `in` (shortest form, no surrogates, at
// most U+10FFFF): its length, or 0 when the first byte opens no valid one.
std::size_t utf8Sequence(std::string_view in, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  char32_t smallest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, smallest = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, smallest = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, smallest = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (in.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// The length GB18030's structure gives the sequence at the start of `in`
// (1, 2 or 4 bytes), or 0 when the first byte opens no complete one.
std::size_t gb18030SequenceLength(std::string_view in) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  if (byte(0) < 0x80) return 1;
  if (byte(0) == 0x80 || byte(0) == 0xFF || in.size() < 2) return 0;
  const unsigned char second = byte(1);
  if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) return 2;
  if (second < 0x30 || second > 0x39 || in.size() < 4) return 0;
  const bool third = byte(2) >= 0x81 && byte(2) <= 0xFE;
  const bool fourth = byte(3) >= 0x30 && byte(3) <= 0x39;
  return third && fourth ? 4 : 0;
}

// One character (one or two UTF-16 units) in code page `codePage`, without
// best-fit substitutes; empty when it has no form there.
std::string encodeCharacter(const wchar_t* units, int count, UINT codePage) {
  char bytes[8];
  BOOL usedDefault = FALSE;
  const bool gbk = codePage == kGbkCodePage;
  const int length = WideCharToMultiByte(codePage, gbk ? WC_NO_BEST_FIT_CHARS : 0, units, count, bytes, sizeof bytes,
                                         nullptr, gbk ? &usedDefault : nullptr);
  if (length <= 0 || usedDefault) return {};
  return std::string(bytes, static_cast<std::size_t>(length));
}

// A GBK character is two bytes; code page 936 also gives one-byte forms of
// its own (0x80 for the euro sign), which GB18030 writes otherwise.
void appendGb18030(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
    return;
  }
  std::wstring units;
  appendUtf16(units, codePoint);
  const int count = static_cast<int>(units.size());
  if (std::string gbk = encodeCharacter(units.data(), count, kGbkCodePage); gbk.size() == 2) {
    out += gbk;
    return;
  }
  const std::string fourBytes = encodeCharacter(units.data(), count, kGb18030CodePage);
  out += fourBytes.empty() ? kReplacementGb18030 : std::string_view(fourBytes);
}

// The sequence's UTF-16 units; 0 when it has no character.
int decodeSequence(std::string_view sequence, wchar_t (&units)[2]) {
  const int size = static_cast<int>(sequence.size());
  if (sequence.size() == 2) {
    const int count = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, sequence.data(), size, units, 2);
    if (count > 0) return count;
  }
  const int count = MultiByteToWideChar(kGb18030CodePage, MB_ERR_INVALID_CHARS, sequence.data(), size, units, 2);
  return count > 0 ? count : 0;
}

}  // namespace

std::string toGb18030(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = utf8Sequence(utf8, codePoint);
    if (length == 0) {
      out += kReplacementGb18030;
      utf8.remove_prefix(1);
      continue;
    }
    appendGb18030(out, codePoint);
    utf8.remove_prefix(length);
  }
  return out;
}

std::string fromGb18030(std::string_view gb18030) {
  std::wstring wide;
  wide.reserve(gb18030.size());
  while (!gb18030.empty()) {
    const std::size_t length = gb18030SequenceLength(gb18030);
    if (length == 1) {
      wide += static_cast<wchar_t>(gb18030[0]);
      gb18030.remove_prefix(1);
      continue;
    }
    wchar_t units[2];
    const int count = length == 0 ? 0 : decodeSequence(gb18030.substr(0, length), units);
    if (count == 0) {
      // A byte that opens nothing valid, or a form with no character.
      wide += kReplacement;
      gb18030.remove_prefix(1);
      continue;
    }
    wide.append(units, static_cast<std::size_t>(count));
    gb18030.remove_prefix(length);
  }
  return utf8FromUtf16(wide);
}

}  // namespace vusk::text
