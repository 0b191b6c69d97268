#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/sasl/log_in_method.h"

namespace vusk::mail {

// Overwrites a secret before its memory is released.
void wipe(std::string& secret);

// `text` with every occurrence of each secret replaced by "********": a
// server that echoes what it was sent during AUTH must not get a password
// shown in a reason. Secrets of fewer than four bytes are left alone; they
// would only mangle ordinary text.
std::string redacted(std::string text, const std::vector<std::string>& secrets);

// The secret and every form it takes on the wire by any mechanism we speak
// (itself, its base64, and the base64 of PLAIN's, XOAUTH2's and
// OAUTHBEARER's responses): what no reason or outcome may show, whatever a
// server echoes. Nothing for an empty secret.
std::vector<std::string> secretForms(std::string_view loginName, std::string_view secret, std::string_view host,
                                     int port);

// Puts the secret of `method`'s source, where it has one, into `secret`
// (what was there wiped first); nothing when it did, or has no source. The
// fault when the source gave none.
std::optional<SecretFault> fetchSecretInto(const LogInMethod& method, const std::atomic<bool>& stop,
                                           std::string& secret);

}  // namespace vusk::mail
