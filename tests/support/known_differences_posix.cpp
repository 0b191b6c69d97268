#include "known_differences.h"

namespace vusk::test {

std::string whyResetLooksLikeClose() { return {}; }

std::string whyGb18030FourByteFormsAreMissing() { return {}; }

}  // namespace vusk::test
