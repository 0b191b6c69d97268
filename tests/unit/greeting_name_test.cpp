// The name the client greets the server with.

#include <gtest/gtest.h>

#include <string>

#include "mail/smtp/greeting_name.h"

namespace vusk::mail {
namespace {

struct LiteralCase {
  const char* numeric;
  const char* literal;
};

TEST(AddressLiteral, WritesEachFamilyAsRfc5321Asks) {
  const LiteralCase cases[] = {
      {"192.0.2.1", "[192.0.2.1]"},
      {"2001:db8::1", "[IPv6:2001:db8::1]"},
      {"::1", "[IPv6:::1]"},
      // A dual-stack socket's IPv4 peer: the server knows it as IPv4.
      {"::ffff:192.0.2.1", "[192.0.2.1]"},
      // A link-local scope names our interface, nothing the server knows.
      {"fe80::1%eth0", "[IPv6:fe80::1]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(addressLiteral(c.numeric), c.literal) << c.numeric;
}

TEST(GreetingName, IsADomainNameOrAnAddressLiteralNeverABareHostName) {
  const std::string name = greetingName("192.0.2.1");
  if (fullyQualifiedHostName())
    EXPECT_EQ(name, *fullyQualifiedHostName());
  else
    EXPECT_EQ(name, "[192.0.2.1]");
  EXPECT_TRUE(isFullyQualifiedName(name) || name == "[192.0.2.1]") << name;
}

TEST(FullyQualifiedName, NeedsADotBetweenTwoLabels) {
  EXPECT_TRUE(isFullyQualifiedName("host.example.org"));
  EXPECT_FALSE(isFullyQualifiedName("vm"));
  EXPECT_FALSE(isFullyQualifiedName("vm."));
  EXPECT_FALSE(isFullyQualifiedName(".vm"));
  EXPECT_FALSE(isFullyQualifiedName(""));
}

}  // namespace
}  // namespace vusk::mail
