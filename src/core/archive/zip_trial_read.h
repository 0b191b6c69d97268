#pragma once

#include <string_view>

#include "archive/check_reader.h"
#include "archive/zip_directory.h"

namespace vusk::archive {

// What reading the first block of an encrypted entry's data showed.
enum class TrialRead {
  opened,        // it gave data: the password opens it
  refused,       // the password was refused, or the data it gave is no valid stream
  notTried,      // the reader cannot decode this entry (its method): no answer
};

// Reads the first file entry of the archive in `reader` (the one at the
// lowest offset, whose local header the caller has read) with `password`
// through libarchive, which deciphers ZipCrypto and WinZip AES and
// decompresses; only its headers and the first block of that entry's data
// are read, the headers the check already read taken from the reader's
// regions. A budget that runs out stops the reader as any read does.
TrialRead tryFirstEntry(CheckReader& reader, std::string_view password);

}  // namespace vusk::archive
