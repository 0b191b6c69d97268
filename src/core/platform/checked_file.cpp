#include "platform/checked_file.h"

namespace vusk::platform {

std::optional<FileProblem> findReadProblem(const std::filesystem::path& path) {
  // The reader opens the file and checks what it is before it reads, and
  // takes at most the bytes allowed (plus one, which shows there are more):
  // allowing none opens it the same way without reading it. A file with
  // content is then "too large", which here means readable.
  const CheckedFile probe = readCheckedFile(path, 0);
  if (probe.problem == FileProblem::tooLarge) return std::nullopt;
  return probe.problem;
}

}  // namespace vusk::platform
