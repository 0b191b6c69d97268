#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vusk::archive {

// How packing a file went.
struct PackOutcome {
  enum class Kind {
    packed,            // `zipPath` holds the new archive
    sourceUnreadable,  // missing, not a regular file, or a read failed
    sourceChanged,     // the file changed while it was packed; nothing left
    tooLarge,          // the packed archive (or the file itself) reached the size limit; removed
    writeFailed,       // the archive could not be written; nothing left
  };
  Kind kind = Kind::writeFailed;
  std::string zipPath{};     // native path of the archive made (UTF-8)
  std::uint64_t zipBytes{};
};

// Packs the file at `sourcePath` into a new ZIP encrypted with `password`
// by ZipCrypto (what the vendors' robots open), deflated, its one entry
// named as the file is (UTF-8, with the ZIP's UTF-8 flag where the name is
// not ASCII) with the file's modification time, the archive named after the
// file with ".zip" added, in `folder` (a private folder the caller owns).
// The file is read in blocks, never whole. An empty file's entry is stored
// without encryption: there is nothing to hide. An archive of `sizeLimit` bytes
// or more is removed and refused, and so is a file of that size.
PackOutcome packIntoEncryptedZip(const std::string& sourcePath, std::string_view password,
                                 const std::string& folder, std::uint64_t sizeLimit);

// The most bytes the archive of a file of `fileBytes` bytes whose name
// takes `nameBytes` bytes (UTF-8) can take: deflate's worst case on data
// that does not compress, the encryption header, and the ZIP's headers and
// directory. A file whose bound is under a limit packs under it for sure.
std::uint64_t packedSizeBound(std::uint64_t fileBytes, std::size_t nameBytes);

}  // namespace vusk::archive
