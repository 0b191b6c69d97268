#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "archive/archive_check.h"
#include "archive/byte_source.h"

namespace vusk::archive {

// The check's one way to the file's bytes, and its budget: every byte read
// is counted, a read past the budget or after the time is up is refused,
// and the first reason a format's check gave up is kept as the finding's
// kind. A format's check returns as soon as any of its steps fails, and
// the caller asks `stopped()` why.
class CheckReader {
 public:
  CheckReader(ByteSource& source, const CheckBudget& budget);

  std::uint64_t size() const { return source_.size(); }
  const CheckBudget& budget() const { return budget_; }

  // `count` bytes from `offset` on, or nothing: past the file's end is a
  // damaged archive (its headers pointed there), a read over the budget
  // or after the time overBudget, a failed read unreadable.
  std::optional<std::string> read(std::uint64_t offset, std::uint64_t count);
  // The same into a caller's buffer.
  bool readInto(std::uint64_t offset, std::span<char> into);

  // Whether there is time left; when there is none, the check stops with
  // overBudget. For long computations between reads.
  bool timeLeft();

  // Gives up with `why` (the first reason counts).
  void stop(ArchiveFinding::Kind why);
  std::optional<ArchiveFinding::Kind> stopped() const { return stopped_; }

  std::uint64_t bytesRead() const { return bytesRead_; }

  // The bytes already read from `offset` on (of the region read that
  // starts last at or before it; empty when it does not reach `offset`),
  // and where the next region read begins after `offset` (the file's size
  // when none): a second reader of the same headers (libarchive after the
  // check's own parse) takes them from here, uncounted.
  std::string_view alreadyRead(std::uint64_t offset) const;
  std::uint64_t nextReadRegion(std::uint64_t offset) const;

 private:
  ByteSource& source_;
  CheckBudget budget_;
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t bytesRead_ = 0;
  std::optional<ArchiveFinding::Kind> stopped_;
  // What was read, by offset; bounded by the read budget.
  std::map<std::uint64_t, std::string> regions_;
};

}  // namespace vusk::archive
