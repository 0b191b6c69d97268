/*
 * Returns the NUL device whatever folder is given, and creates nothing.
 */
#include "support/non_regular_file.h"

namespace vusk::test {

std::filesystem::path makeNonRegularFile(const std::filesystem::path&) { return L"NUL"; }

}  // namespace vusk::test
