#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workflow/report.h"

namespace vusk::workflow {

// The size of the file at `path` as its directory entry reports it, or -1
// when nothing of that name is found (the empty path included) or it is no
// regular file (a folder has nothing that could be attached).
std::int64_t fileSizeOf(const std::string& path);

// Browse's own check of a chosen file of `size` bytes (as fileSizeOf gives
// it), before the server has a say: the status that refuses it (no such
// file, or the size limit reached), or nothing when it passes.
std::optional<Status> fileSizeProblem(std::int64_t size);

}  // namespace vusk::workflow
