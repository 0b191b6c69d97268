/*
 * Answers the known-difference questions for POSIX systems: every question answers empty except
 * the one about unsent bytes, which answers empty only on Linux.
 */
#include "known_differences.h"

namespace vusk::test {

std::string whyResetLooksLikeClose() { return {}; }

std::string whyGb18030FourByteFormsAreMissing() { return {}; }

std::string whyUnsentBytesAreUnknown() {
#if defined(__linux__)
  return {};
#else
  return "this system has no count of unsent bytes (SIOCOUTQ is Linux's)";
#endif
}

}  // namespace vusk::test
