#pragma once

#include "archive/archive_check.h"
#include "archive/check_reader.h"

namespace vusk::archive {

// The format by the file's first bytes (a ZIP by its first local header,
// or, after a prefix, by its end of central directory record). `none`
// when it is none of them; the reader may have stopped meanwhile.
ArchiveFormat recogniseFormat(CheckReader& reader);

}  // namespace vusk::archive
