/*
 * Tests the base64 encoder in plain mode, in line mode, and through the piecewise
 * Base64LineEncoder. Line mode cuts the text into lines of 76 characters, each ended by CR LF, and
 * adds one more CR LF at the end. The tests check the published vectors, line breaks on zero
 * bytes, and agreement with OpenSSL on random data. They also check that appending in random
 * pieces gives the same text as one call.
 */
#include "mail/mime/base64.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>

namespace vusk::mail {
namespace {

// The seed fixes the bytes, so a failing size repeats on every run; each byte keeps the low 8 bits
// of one generator output.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::string opensslBase64(std::string_view bytes) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a NUL; for 58 bytes that is
  // 4 * 20 + 1 = 81.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so resizing drops it.
  out.resize(static_cast<std::size_t>(length));
  return out;
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, expected] : vectors) {
    EXPECT_EQ(base64Encode(input, false), expected) << input;
    // Line mode ends even a short or empty text with CR LF.
    EXPECT_EQ(base64Encode(input, true), std::string(expected) + "\r\n") << input;
  }
}

TEST(Base64, LineModeBreaks) {
  const std::string line(76, 'A');  // 57 zero bytes encode to 76 "A"
  struct Case {
    std::size_t inputBytes;
    std::string expected;
  };
  // 57 bytes fill exactly one line, so the final CR LF leaves an empty line; 58 bytes spill one
  // byte into "AA==".
  const Case cases[] = {
      {0, "\r\n"},
      {57, line + "\r\n\r\n"},
      {58, line + "\r\nAA==\r\n"},
      {3 * 57, line + "\r\n" + line + "\r\n" + line + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    const std::string zeros(c.inputBytes, '\0');
    EXPECT_EQ(base64Encode(zeros, true), c.expected) << c.inputBytes << " bytes";
    // For 58 bytes this length is 76 + 2 + 4 + 2 = 84.
    EXPECT_EQ(base64EncodedLength(c.inputBytes, true), c.expected.size()) << c.inputBytes << " bytes";
  }
}

// Plain mode agrees with OpenSSL; line mode is the same characters cut into
// lines of 76 with one CR LF more at the end.
TEST(Base64, MatchesOpenSslOnRandomData) {
  for (const std::size_t size : {1u, 2u, 56u, 57u, 58u, 1000u, 4096u, 65537u}) {
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    const std::string plain = base64Encode(bytes, false);
    ASSERT_EQ(plain, opensslBase64(bytes)) << size;
    EXPECT_EQ(plain.find_first_of("\r\n"), std::string::npos);

    // Only complete groups fill lines; a last partial group never breaks one.
    const std::size_t completeChars = size / 3 * 4;
    std::string expectedLines;
    for (std::size_t at = 0; at < completeChars; at += 76) {
      const std::string line = plain.substr(at, std::min<std::size_t>(76, completeChars - at));
      expectedLines += line;
      if (line.size() == 76) expectedLines += "\r\n";
    }
    // The padded tail shares the last, partly filled line.
    expectedLines += plain.substr(completeChars) + "\r\n";
    EXPECT_EQ(base64Encode(bytes, true), expectedLines) << size;
  }
}

// Feeding the encoder in pieces of any size gives the same text as one call.
TEST(Base64, LineEncoderInPiecesEqualsWhole) {
  const std::string bytes = randomBytes(100'000, 7);
  const std::string whole = base64Encode(bytes, true);
  std::mt19937 generator(11);
  for (int round = 0; round < 20; ++round) {
    std::string out;
    Base64LineEncoder encoder(out);
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Pieces run from 0 to 299 bytes, so append also receives empty views.
      const std::size_t piece = std::min<std::size_t>(generator() % 300, bytes.size() - at);
      encoder.append(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    encoder.finish();
    ASSERT_EQ(out, whole) << "round " << round;
  }
}

}  // namespace
}  // namespace vusk::mail
