#include "mail/mime/header_encoding.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "hex_bytes.h"

namespace vusk::mail {
namespace {

const std::string kZhong = fromHex("d6d0");  // 中

std::string decodeBase64(std::string_view text) {
  std::string out(text.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(length) - std::count(text.begin(), text.end(), '='));
  return out;
}

// Splits encoded words folded with "\r\n " and returns each word's bytes,
// checking the word's frame and length on the way.
std::vector<std::string> wordPayloads(const std::string& encoded, std::string_view charset = "gb2312") {
  std::vector<std::string> payloads;
  std::size_t at = 0;
  for (;;) {
    const auto fold = encoded.find("\r\n ", at);
    const std::string word = encoded.substr(at, fold == std::string::npos ? std::string::npos : fold - at);
    const std::string prefix = "=?" + std::string(charset) + "?B?";
    EXPECT_EQ(word.rfind(prefix, 0), 0u) << word;
    EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
    EXPECT_LE(word.size(), 75u) << word;
    payloads.push_back(decodeBase64(word.substr(prefix.size(), word.size() - prefix.size() - 2)));
    if (fold == std::string::npos) break;
    at = fold + 3;
  }
  return payloads;
}

// Each text is labelled by what its own bytes need.
TEST(Charset, IsTheNarrowestThatHoldsEveryCharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::string_view label;
  };
  const std::string ti = fromHex("f377");        // 體, GBK only (its second byte is below 0xa1)
  const std::string kun = fromHex("88d2");       // 堃, GBK only (its first byte is below 0xa1)
  const std::string grinning = fromHex("9439fc36");  // U+1F600, a GB18030 four-byte sequence
  const Case cases[] = {
      {"empty", "", "us-ascii"},
      {"ASCII", "plain text\r\n", "us-ascii"},
      {"GB2312 characters", "abc" + kZhong + kZhong, "gb2312"},
      {"a symbol of GB2312's first rows", fromHex("a1a3"), "gb2312"},
      {"a character GBK added", kZhong + ti, "gbk"},
      {"a GBK character after GB2312's last row", kun + kZhong, "gbk"},
      {"a digit after a whole character", kZhong + "1", "gb2312"},
      {"U+0080, four bytes", fromHex("81308130"), "gb18030"},
      {"row 55's unassigned end", fromHex("d7fa"), "gbk"},
      {"a lone lead byte at the end", std::string("x\x80"), "gbk"},
      {"a four-byte sequence", kZhong + ti + grinning, "gb18030"},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetOf(c.text), c.label) << c.what;
  EXPECT_TRUE(isAsciiText(""));
  EXPECT_FALSE(isAsciiText(std::string("\xff")));
}

// The words' budget follows the label they carry: none longer than 75.
TEST(HeaderText, NoWordLongerThan75UnderAnyLabel) {
  for (const std::string& character : {kZhong, fromHex("f377"), fromHex("9439fc36")}) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += character;
    const std::string encoded = encodeHeaderText(text);
    std::size_t start = 0;
    for (auto end = encoded.find("\r\n ", start);; end = encoded.find("\r\n ", start)) {
      const std::string word = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
      EXPECT_LE(word.size(), 75u) << word;
      EXPECT_EQ(word.rfind("=?" + std::string(charsetOf(text)) + "?B?", 0), 0u) << word;
      if (end == std::string::npos) break;
      start = end + 3;
    }
  }
}

TEST(HeaderText, AsciiIsUnchanged) {
  EXPECT_EQ(encodeHeaderText("Sample file =?x?= \"quoted\""), "Sample file =?x?= \"quoted\"");
}

// How many bytes each encoded word carries, for texts around the halving
// limit: words hold whole characters and never exceed 75 characters.
TEST(HeaderText, WordSplits) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::size_t> wordBytes;
  };
  std::string hundred;
  for (int i = 0; i < 50; ++i) hundred += kZhong;
  // 46 bytes whose 23rd byte opens a two-byte character: the cut moves on.
  const std::string cutInside = std::string(22, 'a') + kZhong + std::string(22, 'b');
  const std::string subject = fromHex(  // VUSK病毒样本收集体系提交"病毒样本文件"-Sample file
      "5655534bb2a1b6bed1f9b1becad5bcafcce5cfb5cce1bdbb22b2a1b6bed1f9b1becec4bcfe222d53616d706c652066696c65");
  const Case cases[] = {
      {"45 bytes, one Chinese character", std::string(43, 'a') + kZhong, {45}},
      {"46 bytes", std::string(44, 'a') + kZhong, {23, 23}},
      {"cut inside a character", cutInside, {24, 22}},
      {"50 Chinese characters", hundred, {26, 24, 26, 24}},
      {"the sample subject", subject, {25, 25}},
  };
  for (const auto& c : cases) {
    const auto payloads = wordPayloads(encodeHeaderText(c.text));
    std::vector<std::size_t> sizes;
    std::string rejoined;
    for (const auto& payload : payloads) {
      sizes.push_back(payload.size());
      rejoined += payload;
    }
    EXPECT_EQ(sizes, c.wordBytes) << c.what;
    EXPECT_EQ(rejoined, c.text) << c.what;
  }
}

// A GB18030 four-byte character is never cut either.
TEST(HeaderText, FourByteCharactersStayWhole) {
  const std::string fourByte = fromHex("8139ee39");  // a GB18030-only character
  std::string text = std::string(21, 'a') + fourByte + std::string(21, 'b');  // 46 bytes, cut at 23
  const auto payloads = wordPayloads(encodeHeaderText(text), "gb18030");
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0].size(), 25u);
  EXPECT_EQ(payloads[0] + payloads[1], text);
}

}  // namespace
}  // namespace vusk::mail
