// Bytes of any content as a chosen file: the check ends within its budget
// and its finding fits the format it names.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vusk::archive::ArchiveFinding;
  using vusk::archive::ArchiveFormat;
  using Kind = ArchiveFinding::Kind;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vusk::archive::CheckBudget budget;
  // Small enough that the fuzzer keeps its pace on inputs that ask for a
  // long key derivation.
  budget.time = std::chrono::milliseconds(50);
  budget.bytesRead = 256 * 1024;
  budget.entries = 1000;
  const ArchiveFinding finding = vusk::archive::checkArchiveBytes(input, "qelmo", budget);
  if (finding.bytesRead > budget.bytesRead) std::abort();
  if (finding.kind == Kind::unreadable) std::abort();  // memory never fails a read
  // A format named, or no archive (unless the budget ran out first).
  if (finding.kind == Kind::notAnArchive && finding.format != ArchiveFormat::none) std::abort();
  if (finding.format == ArchiveFormat::none && finding.kind != Kind::notAnArchive && finding.kind != Kind::overBudget)
    std::abort();
  return 0;
}
