#pragma once

// The forms a secret takes in the tests of what the client reveals, and the
// check that a text holds none of them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vusk::faults {

// The forms in which the password travels: as it is, base64 in AUTH LOGIN,
// and inside the AUTH PLAIN token.
struct SecretForms {
  std::string password;
  std::string passwordBase64;
  std::string plainTokenBase64;

  std::vector<std::string> all() const { return {password, passwordBase64, plainTokenBase64}; }
};

// Every form of the secret found in `text`, for the failure message.
inline std::vector<std::string> secretsIn(const std::string& text, const SecretForms& secrets) {
  std::vector<std::string> found;
  for (const auto& form : secrets.all())
    if (text.find(form) != std::string::npos) found.push_back(form);
  return found;
}

#define EXPECT_NO_SECRET(text, secrets) \
  EXPECT_EQ(secretsIn(text, secrets), std::vector<std::string>{}) << "in: " << (text)

}  // namespace vusk::faults
