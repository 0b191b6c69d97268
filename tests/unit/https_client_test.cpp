// The HTTPS client against the identity provider's stand-in: the answer
// whatever its status, and the bounds: https only, no redirect followed,
// the body's size capped, the stop flag, the trust of the settings' CA
// file alone besides the system's.
#include "oauth/https_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/oauth_stand_in.h"

namespace vusk::oauth {
namespace {

using testing::HasSubstr;

class HttpsClientTest : public testing::Test {
 protected:
  test::OAuthStandIn provider{"unused-access-token"};
  HttpsClient client{provider.authorityFile().string()};

  std::string at(const std::string& path) const {
    std::string base = provider.tokenEndpoint();
    return base.substr(0, base.rfind('/')) + path;
  }
};

TEST_F(HttpsClientTest, AnErrorAnswerComesBackWithItsStatusAndBody) {
  const HttpsOutcome outcome = client.postForm(provider.tokenEndpoint(), {{"grant_type", "refresh_token"},
                                                                          {"refresh_token", "a b&c=d+é"}});
  ASSERT_TRUE(std::holds_alternative<HttpsAnswer>(outcome));
  const auto& answer = std::get<HttpsAnswer>(outcome);
  EXPECT_EQ(answer.status, 400);
  // The escaped form arrived whole: the token was looked up, and refused.
  EXPECT_THAT(answer.body, HasSubstr("\"invalid_grant\""));
  EXPECT_THAT(provider.requests(), testing::ElementsAre("refresh invalid_grant"));
}

TEST_F(HttpsClientTest, BoundsOfARequest) {
  struct Case {
    const char* name;
    std::string url;
    bool stopped;
    HttpsFault::Kind kind;
  };
  const Case cases[] = {
      {"plain http", "http://127.0.0.1:9/token", false, HttpsFault::Kind::badAddress},
      {"another scheme", "ftp://127.0.0.1/token", false, HttpsFault::Kind::badAddress},
      // A redirect is not followed: the 307 itself is the answer below.
      {"a body over the cap", at("/large"), false, HttpsFault::Kind::tooLarge},
      {"stopped", provider.tokenEndpoint(), true, HttpsFault::Kind::stopped},
      {"nobody listening", "https://127.0.0.1:9/token", false, HttpsFault::Kind::couldNotConnect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::atomic<bool> stop{c.stopped};
    const HttpsOutcome outcome = client.postForm(c.url, {{"grant_type", "refresh_token"}}, &stop);
    ASSERT_TRUE(std::holds_alternative<HttpsFault>(outcome));
    EXPECT_EQ(std::get<HttpsFault>(outcome).kind, c.kind) << std::get<HttpsFault>(outcome).detail;
  }
}

TEST_F(HttpsClientTest, ARedirectIsNotFollowed) {
  const HttpsOutcome outcome = client.postForm(at("/redirect"), {{"refresh_token", "stays-here"}});
  ASSERT_TRUE(std::holds_alternative<HttpsAnswer>(outcome));
  EXPECT_EQ(std::get<HttpsAnswer>(outcome).status, 307);
}

// Without the stand-in's authority in the CA file, the system's store
// alone does not trust it: no request is made.
TEST_F(HttpsClientTest, AnUntrustedCertificateIsRefused) {
  const HttpsClient withoutTheAuthority{""};
  const HttpsOutcome outcome = withoutTheAuthority.postForm(provider.tokenEndpoint(), {{"refresh_token", "x"}});
  ASSERT_TRUE(std::holds_alternative<HttpsFault>(outcome));
  EXPECT_EQ(std::get<HttpsFault>(outcome).kind, HttpsFault::Kind::untrusted);
  EXPECT_TRUE(provider.requests().empty());
}

}  // namespace
}  // namespace vusk::oauth
