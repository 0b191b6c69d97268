#include "archive/archive_format.h"

#include <algorithm>
#include <string_view>

#include "archive/zip_directory.h"

namespace vusk::archive {
namespace {

using namespace std::string_view_literals;

constexpr auto kZipLocal = "PK\x03\x04"sv;
constexpr auto kZipEmpty = "PK\x05\x06"sv;
constexpr auto kRar4 = "Rar!\x1a\x07\x00"sv;
constexpr auto kRar5 = "Rar!\x1a\x07\x01\x00"sv;
constexpr auto kSevenZip = "7z\xbc\xaf\x27\x1c"sv;

}  // namespace

ArchiveFormat recogniseFormat(CheckReader& reader) {
  const auto head = reader.read(0, std::min<std::uint64_t>(reader.size(), 8));
  if (!head) return ArchiveFormat::none;
  const std::string_view first(*head);
  if (first.starts_with(kSevenZip)) return ArchiveFormat::sevenZip;
  if (first.starts_with(kRar5)) return ArchiveFormat::rar5;
  if (first.starts_with(kRar4)) return ArchiveFormat::rar4;
  if (first.starts_with(kZipLocal) || first.starts_with(kZipEmpty)) return ArchiveFormat::zip;
  if (findEndOfCentralDirectory(reader)) return ArchiveFormat::zip;
  return ArchiveFormat::none;
}

}  // namespace vusk::archive
