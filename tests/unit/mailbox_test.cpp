/*
 * Checks three address functions against case tables: parseMailbox reads one mailbox or refuses
 * it, replyAddressFault judges a reply address, and addAddressList splits a list into mailboxes.
 * Non-ASCII bytes are built with fromHex so the GBK bytes stay exact.
 */
#include "mail/mime/mailbox.h"

#include <gtest/gtest.h>

#include "hex_bytes.h"

namespace vusk::mail {
namespace {

// Blanks around the text are trimmed, text after ">" is dropped, and a text without "@" or an
// empty text still parses. Any control character except the tab refuses the whole text, CR LF and
// NUL included. The NUL case needs its length of 6 given, or the string would end at the NUL.
// Length example: 244 letters plus "@b.example" (10) is 254 and parses; 245 makes 255 and is
// refused.
TEST(ParseMailbox, Forms) {
  struct Case {
    std::string text;
    std::optional<Mailbox> expected;
  };
  const Case cases[] = {
      {"a@b.c", Mailbox{"", "a@b.c"}},
      {"  a@b.c \t", Mailbox{"", "a@b.c"}},
      {"Lab <lab@x.y>", Mailbox{"Lab", "lab@x.y"}},
      {" Lab  < lab@x.y > trailing", Mailbox{"Lab", "lab@x.y"}},
      {"<only@x.y>", Mailbox{"", "only@x.y"}},
      {"no at sign", Mailbox{"", "no at sign"}},
      {"", Mailbox{"", ""}},
      {"   ", Mailbox{"", ""}},
      {"Lab <lab@x.y", std::nullopt},             // "<" without ">"
      {"a > b <c", std::nullopt},                 // ">" before "<"
      {"a@b.c\r\nRCPT TO:<x@y>", std::nullopt},   // a command smuggled in
      {"a@b.c\n", std::nullopt},
      {std::string("a@b\0.c", 6), std::nullopt},
      // Every other control character would go raw into a header; the tab
      // is a blank.
      {"a@b.c\x01", std::nullopt},
      {"\x1b[31mLab <lab@x.y>", std::nullopt},
      {"a@b.c\x7f", std::nullopt},
      {"Lab\t<lab@x.y>", Mailbox{"Lab", "lab@x.y"}},
      {fromHex("d6d0") + "@b.c", std::nullopt},   // non-ASCII address
      // The longest address SMTP carries, and one more.
      {std::string(244, 'a') + "@b.example", Mailbox{"", std::string(244, 'a') + "@b.example"}},
      {"Lab <" + std::string(245, 'a') + "@b.example>", std::nullopt},
  };
  // The text is printed in quotes so cases made only of blanks can be told apart in a failure.
  for (const auto& c : cases) EXPECT_EQ(parseMailbox(c.text), c.expected) << '"' << c.text << '"';
}

// Non-ASCII is refused in the address but kept in the display name, which mailboxText writes as a
// base64 encoded word tagged gb2312.
TEST(ParseMailbox, NonAsciiDisplayNameIsAllowed) {
  const auto mailbox = parseMailbox(fromHex("d6d0") + " <a@b.c>");
  ASSERT_TRUE(mailbox);
  EXPECT_EQ(mailboxText(*mailbox), "=?gb2312?B?1tA=?= <a@b.c>");
}

// Only list separators, control characters and length are judged here; a missing ">" or a
// non-ASCII address still gives none. A comma or semicolon anywhere, even trailing or inside a
// name, makes a list. Length counts the address alone, without its brackets: 242 letters plus
// "@example.org" (12) is 254 and passes, and 243 is too long even with blanks inside the brackets.
TEST(ReplyAddressFault, OneAddressOfAtMost254CharactersWithoutControlCharacters) {
  using Fault = ReplyAddressFault;
  struct Case {
    std::string text;
    Fault expected;
  };
  const Case cases[] = {
      {"me@user.test", Fault::none},
      {"", Fault::none},
      {" ", Fault::none},
      {fromHex("d6d0") + " <me@user.test>", Fault::none},
      {"Me\t<me@user.test>", Fault::none},
      {std::string(242, 'a') + "@example.org", Fault::none},  // 254 characters
      {"Me <" + std::string(242, 'a') + "@example.org>", Fault::none},
      {"a@b.test, c@d.test", Fault::list},
      {"a@b.test;c@d.test", Fault::list},
      {"a@b.test,", Fault::list},
      {"Doe; John <j@d.test>", Fault::list},
      {"a\x01@b.test", Fault::controlCharacter},
      {std::string("a@b.test\0c@d.test", 17), Fault::controlCharacter},
      {"a@b.test\r\nBcc: x@y.test", Fault::controlCharacter},
      {"a@b.test\x7f", Fault::controlCharacter},
      {std::string(243, 'a') + "@example.org", Fault::tooLong},
      {"Me < " + std::string(243, 'a') + "@example.org >", Fault::tooLong},
      // Malformed otherwise: parseMailbox's to refuse.
      {"Me <me@user.test", Fault::none},
      {fromHex("d6d0") + "@user.test", Fault::none},
  };
  for (const auto& c : cases) EXPECT_EQ(replyAddressFault(c.text), c.expected) << '"' << c.text << '"';
}

// Pieces split at ";" and ",", empty pieces are skipped, and order and repeats are kept. At the
// first bad piece the call returns false; the pieces before it stay in the list and those after it
// are never added.
TEST(AddAddressList, SplitsAndKeepsOrderAndRepeats) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"a@x;b@y;", true, {"a@x", "b@y"}},
      {"a@x;a@x;", true, {"a@x", "a@x"}},
      {"a@x, b@y ;; ,c@z", true, {"a@x", "b@y", "c@z"}},
      {";;,", true, {}},
      {"", true, {}},
      {"a@x;B <b@y>;", true, {"a@x", "b@y"}},
      {"a@x;Bad <b@y;c@z", false, {"a@x"}},  // pieces before the bad one stay
  };
  for (const auto& c : cases) {
    // A fresh list for each case, so only what this text appended is compared, and only the
    // addresses, not the names.
    std::vector<Mailbox> list;
    EXPECT_EQ(addAddressList(c.text, list), c.ok) << c.text;
    std::vector<std::string> addresses;
    for (const auto& mailbox : list) addresses.push_back(mailbox.address);
    EXPECT_EQ(addresses, c.addresses) << c.text;
  }
}

}  // namespace
}  // namespace vusk::mail
