#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vusk::archive {

// How packing a file went.
struct PackOutcome {
  enum class Kind {
    packed,          // `zipPath` holds the new archive
    sourceUnreadable,
    tooLarge,        // the packed archive reached the size limit; removed
    writeFailed,     // the archive could not be written; nothing left
  };
  Kind kind = Kind::writeFailed;
  std::string zipPath;       // native path of the archive made
  std::uint64_t zipBytes = 0;
};

// Packs the file at `sourcePath` into a new ZIP encrypted with `password`
// by ZipCrypto (what the vendors' robots open), its one entry named as the
// file is, the archive named after the file with ".zip" added, in `folder`
// (a private folder the caller owns). An archive of `sizeLimit` bytes or
// more is removed and refused.
PackOutcome packIntoEncryptedZip(const std::string& sourcePath, std::string_view password,
                                 const std::string& folder, std::uint64_t sizeLimit);

}  // namespace vusk::archive
