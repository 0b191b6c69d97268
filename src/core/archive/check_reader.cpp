#include "archive/check_reader.h"

#include <cstring>
#include <iterator>

namespace vusk::archive {

bool MemorySource::readAt(std::uint64_t offset, std::span<char> into) {
  if (offset > bytes_.size() || into.size() > bytes_.size() - offset) return false;
  if (!into.empty()) std::memcpy(into.data(), bytes_.data() + offset, into.size());
  return true;
}

CheckReader::CheckReader(ByteSource& source, const CheckBudget& budget)
    : source_(source), budget_(budget), deadline_(std::chrono::steady_clock::now() + budget.time) {}

void CheckReader::stop(ArchiveFinding::Kind why) {
  if (!stopped_) stopped_ = why;
}

bool CheckReader::timeLeft() {
  if (stopped_) return false;
  if (std::chrono::steady_clock::now() < deadline_) return true;
  stop(ArchiveFinding::Kind::overBudget);
  return false;
}

bool CheckReader::readInto(std::uint64_t offset, std::span<char> into) {
  if (!timeLeft()) return false;
  if (offset > size() || into.size() > size() - offset) {
    stop(ArchiveFinding::Kind::damaged);
    return false;
  }
  if (into.size() > budget_.bytesRead - std::min(bytesRead_, budget_.bytesRead)) {
    stop(ArchiveFinding::Kind::overBudget);
    return false;
  }
  bytesRead_ += into.size();
  if (!source_.readAt(offset, into)) {
    stop(ArchiveFinding::Kind::unreadable);
    return false;
  }
  if (!into.empty()) {
    std::string& kept = regions_[offset];
    if (kept.size() < into.size()) kept.assign(into.data(), into.size());
  }
  return true;
}

std::string_view CheckReader::alreadyRead(std::uint64_t offset) const {
  // The region that starts last at or before `offset`: the check's own
  // reads do not overlap but for the end record's two tries, which both
  // reach the file's end.
  auto after = regions_.upper_bound(offset);
  if (after == regions_.begin()) return {};
  const auto& [start, bytes] = *std::prev(after);
  if (start + bytes.size() <= offset) return {};
  return std::string_view(bytes).substr(static_cast<std::size_t>(offset - start));
}

std::uint64_t CheckReader::nextReadRegion(std::uint64_t offset) const {
  const auto next = regions_.upper_bound(offset);
  return next == regions_.end() ? size() : next->first;
}

std::optional<std::string> CheckReader::read(std::uint64_t offset, std::uint64_t count) {
  // Sized only once the count is known to fit the file and the budget.
  if (!timeLeft()) return std::nullopt;
  if (const std::string_view known = alreadyRead(offset); known.size() >= count)
    return std::string(known.substr(0, static_cast<std::size_t>(count)));
  if (offset > size() || count > size() - offset) {
    stop(ArchiveFinding::Kind::damaged);
    return std::nullopt;
  }
  if (count > budget_.bytesRead - std::min(bytesRead_, budget_.bytesRead)) {
    stop(ArchiveFinding::Kind::overBudget);
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(count), '\0');
  if (!readInto(offset, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace vusk::archive
