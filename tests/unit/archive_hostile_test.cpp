#include <gtest/gtest.h>

#include "archive/archive_check.h"

namespace vusk::archive {
namespace {

using Kind = ArchiveFinding::Kind;

TEST(ArchiveCheck, EmptyBytesAreNoArchive) {
  EXPECT_EQ(checkArchiveBytes("", "qelmo").kind, Kind::notAnArchive);
}

}  // namespace
}  // namespace vusk::archive
