// What comes from outside (a server's words, a technical detail) as the
// user is shown it: controls written out, never obeyed.

#include <gtest/gtest.h>

#include <string>

#include "text/text_codec.h"
#include "wording/describe.h"

namespace vusk::wording {
namespace {

struct VisibleCase {
  const char* name;
  std::string gb18030;
  std::string shown;
};

TEST(VisibleText, EscapesEveryControlAndStrayByteButNoCharacter) {
  const VisibleCase cases[] = {
      {"plain", "550 5.7.1 refused", "550 5.7.1 refused"},
      {"C0 controls and DEL", "a\x1b[2J\x07\r\n\t\x7f", "a\\x1b[2J\\x07\\r\\n\\t\\x7f"},
      {"Chinese (GBK)", "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
      // GB18030's four-byte codes begin with U+0080: the C1 controls.
      {"C1 U+0080", "\x81\x30\x81\x30", "\\u0080"},
      {"C1 CSI U+009B", "x\x81\x30\x83\x37[2J", "x\\u009b[2J"},
      {"C1 U+009F", "\x81\x30\x84\x31", "\\u009f"},
      {"U+00A0 is no control", "\x81\x30\x84\x32", "\x81\x30\x84\x32"},
      {"a character beyond the BMP", "\x90\x30\x81\x30", "\x90\x30\x81\x30"},
      {"bytes that open nothing", "a\x80 b\xff", "a\\x80 b\\xff"},
      {"a lead byte before a control", "\xd6\x1b[0m", "\\xd6\\x1b[0m"},
      {"a lead byte at the end", "ok\xd6", "ok\\xd6"},
      {"a four-byte code cut short", "\x81\x30\x81", "\\x810\\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = visibleText(c.gb18030);
    EXPECT_EQ(shown, c.shown);
    // Whatever came, the user's UTF-8 holds no control but what was
    // written out.
    for (const unsigned char byte : text::fromGb18030(shown)) EXPECT_TRUE(byte >= 0x20 && byte != 0x7f);
    const std::string utf8 = text::fromGb18030(shown);
    EXPECT_EQ(utf8.find("\xc2\x80"), std::string::npos);
    EXPECT_EQ(utf8.find("\xc2\x9b"), std::string::npos);
  }
}

}  // namespace
}  // namespace vusk::wording
