/*
 * Gives Windows' NUL device as the special file; the folder goes unused.
 */
#include "support/special_file.h"

namespace vusk::test {

std::filesystem::path makeSpecialFile(const std::filesystem::path&) { return L"NUL"; }

}  // namespace vusk::test
