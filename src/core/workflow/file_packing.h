#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_check.h"
#include "workflow/report.h"

namespace vusk::workflow {

// Whether a file with this finding is taken only after the user said what
// to do with it (the window's question; vusk-send's --pack or --as-is).
// An archive the password opens is taken at once; so is a RAR 4 archive
// whose data is encrypted: its password cannot be tried without unpacking,
// and an encrypted RAR 4 is most likely the archive the user was asked to
// make. A file that cannot be read is refused before any question.
bool asksBeforeTaking(const archive::ArchiveFinding& finding);

// The status label's word for a file taken in `form` after `finding`.
Status acceptedStatus(const archive::ArchiveFinding& finding, FileForm form);

// The size of the encrypted ZIP the file at `path` of `fileBytes` bytes
// would be packed into, as far as the size limit needs it: a file whose
// worst case stays under the limit is not packed to know (the bound is
// given), one at the edge is packed once in a private folder that goes at
// once (its real size is given). `problem` says why the file cannot go
// packed: it reaches the limit, or no ZIP could be made.
struct PackedSize {
  std::uint64_t bytes = 0;
  std::optional<Status> problem{};
};
PackedSize packedSizeOf(const std::string& path, std::uint64_t fileBytes);

// The file that goes into the mail for a send of `path` in `form`: the
// file itself, or a ZIP encrypted with the archive password made in
// `folder` (a private folder the send owns). Nothing when it is made, else
// why not as a send's outcome.
struct SentFile {
  std::string path;
  std::optional<SendOutcome::Kind> problem{};
};
SentFile fileToSend(const std::string& path, FileForm form, const std::string& folder);

}  // namespace vusk::workflow
