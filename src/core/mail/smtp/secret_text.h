#pragma once

#include <string>
#include <vector>

namespace vusk::mail {

// Overwrites a secret before its memory is released.
void wipe(std::string& secret);

// `text` with every occurrence of each secret replaced by "********": a
// server that echoes what it was sent during AUTH must not get a password
// shown in a reason. Secrets of fewer than four bytes are left alone; they
// would only mangle ordinary text.
std::string redacted(std::string text, const std::vector<std::string>& secrets);

}  // namespace vusk::mail
