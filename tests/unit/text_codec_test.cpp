// The core's conversion between UTF-8 and GB18030: each system has its own
// converter (iconv, Windows' code pages), and both must give the same bytes,
// bad input included.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/known_differences.h"
#include "text/text_codec.h"

namespace vusk::text {
namespace {

constexpr const char* kReplacementGb18030 = "\x84\x31\xa4\x37";  // U+FFFD
constexpr const char* kReplacementUtf8 = "\xef\xbf\xbd";

struct CodecCase {
  const char* name;
  std::string utf8;
  std::string gb18030;
  bool outsideGbk = false;  // needs GB18030's own forms
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// Texts with a form in both, converted either way.
std::vector<CodecCase> roundTripCases() {
  return {
      {"Empty", "", ""},
      {"Ascii", "sample.zip\r\n", "sample.zip\r\n"},
      {"GbkCharacters", "\xe6\xa0\xb7\xe6\x9c\xac", "\xd1\xf9\xb1\xbe"},  // 样本
      // Two bytes in GB18030; GBK as Windows has it writes it as 0x80.
      {"EuroSign", "\xe2\x82\xac", "\xa2\xe3", true},
      {"BeyondTheBmpInFourBytes", "\xf0\x9f\x98\x80", "\x94\x39\xfc\x36", true},  // U+1F600
      {"ReplacementCharacterItself", kReplacementUtf8, kReplacementGb18030, true},
  };
}

class TextCodecRoundTrip : public testing::TestWithParam<CodecCase> {};

TEST_P(TextCodecRoundTrip, GivesTheSameBytesBothWays) {
  if (GetParam().outsideGbk)
    if (const std::string why = test::whyGb18030FourByteFormsAreMissing(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(toGb18030(GetParam().utf8), GetParam().gb18030);
  EXPECT_EQ(fromGb18030(GetParam().gb18030), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Text, TextCodecRoundTrip, testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Bad input: each byte that opens nothing valid becomes one replacement
// character, and the rest of the text is kept.
struct BadInputCase {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class Utf8BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(Utf8BadInput, BecomesReplacementsAndKeepsTheRest) {
  EXPECT_EQ(toGb18030(GetParam().input), GetParam().expected);
}

const std::string kR = kReplacementGb18030;

INSTANTIATE_TEST_SUITE_P(
    Text, Utf8BadInput,
    testing::Values(BadInputCase{"StrayByte", "a\xff" "b", "a" + kR + "b"},
                    BadInputCase{"LoneContinuation", "a\x80" "b", "a" + kR + "b"},
                    BadInputCase{"TruncatedAtTheEnd", "a\xe6\xa0", "a" + kR + kR},
                    BadInputCase{"BrokenInTheMiddle", "\xe6\xa0" "b\xe6\x9c\xac", kR + kR + "b\xb1\xbe"},
                    BadInputCase{"OverlongForm", "\xc0\xaf", kR + kR},
                    BadInputCase{"Surrogate", "\xed\xa0\x80", kR + kR + kR}),
    [](const auto& info) { return std::string(info.param.name); });

class Gb18030BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(Gb18030BadInput, BecomesReplacementsAndKeepsTheRest) {
  EXPECT_EQ(fromGb18030(GetParam().input), GetParam().expected);
}

const std::string kU = kReplacementUtf8;

INSTANTIATE_TEST_SUITE_P(
    Text, Gb18030BadInput,
    testing::Values(BadInputCase{"SingleByte80", "a\x80" "b", "a" + kU + "b"},
                    BadInputCase{"SingleByteFF", "a\xff" "b", "a" + kU + "b"},
                    BadInputCase{"LeadByteAtTheEnd", "a\xd1", "a" + kU},
                    BadInputCase{"LeadByteBeforeSpace", "\xd1 \xb1\xbe", kU + " \xe6\x9c\xac"},
                    BadInputCase{"IncompleteFourBytes", "\x81\x30", kU + "0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vusk::text
