#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vusk::text {
namespace {

TEST(ReplaceInvalidUtf8, KeepsWellFormedSequencesAndReplacesEachOtherByte) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"sample.zip", "sample.zip"},
      {"\xE6\xA0\xB7\xE6\x9C\xAC.zip", "\xE6\xA0\xB7\xE6\x9C\xAC.zip"},  // 样本.zip
      {"\xF0\x9F\x98\x80.7z", "\xF0\x9F\x98\x80.7z"},                    // a four-byte character
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",          // the edges of each length
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"caf\xE9.zip", "caf" + r + ".zip"},                                  // Latin-1
      {"\xD1\xF9\xB1\xBE.zip", r + r + r + r + ".zip"},                     // 样本 in GBK
      {"\x80x", r + "x"},                                                   // a stray continuation byte
      {"a\xE6\xA0", "a" + r + r},                                           // cut at the end
      {"\xE6\xA0.zip", r + r + ".zip"},                                     // cut before ASCII
      {"\xC0\xAF", r + r},                                                  // overlong "/"
      {"\xE0\x80\xAF", r + r + r},                                          // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},                                          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                                  // above U+10FFFF
      {"\xF5\xFF\xFE", r + r + r},                                          // bytes never in UTF-8
      {"\xFF\xE6\xA0\xB7", r + "\xE6\xA0\xB7"},                             // valid after invalid
      {std::string("a\0b", 3), std::string("a\0b", 3)},                     // controls are UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(replaceInvalidUtf8(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace vusk::text
