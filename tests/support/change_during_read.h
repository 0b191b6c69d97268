#pragma once

// Changes a file in the middle of a program's read of it, without depending
// on timing: the `read` of change_during_read.cpp, linked into a test
// program or preloaded into a program under test (LD_PRELOAD), changes the
// file named by kChangeDuringReadVariable right after the first read that
// took bytes from it, once for each value the variable takes.
//
// The value is "<change> <absolute path>", the change one of:
//   truncate  the file cut to half its size
//   rewrite   every byte overwritten in place, the size kept
//   grow      64 KiB appended, as by a program still writing it

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace vusk::test {

inline constexpr const char* kChangeDuringReadVariable = "VUSK_TEST_CHANGE_DURING_READ";

// The changes, as a table of test cases.
struct FileChange {
  const char* name;
  const char* change;  // as the variable names it
};
inline void PrintTo(const FileChange& c, std::ostream* os) { *os << c.name; }
inline constexpr FileChange kFileChanges[] = {
    {"Truncated", "truncate"}, {"RewrittenInPlace", "rewrite"}, {"Grown", "grow"}};

// The variable's value that asks for `change` of `file`.
inline std::string changeRequest(const char* change, const std::filesystem::path& file) {
  return std::string(change) + " " + std::filesystem::canonical(file).string();
}

// Sets the file's last write an hour back: a rewrite in place keeps the
// size, and must show in the time even where time stamps are coarse.
inline void backdate(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
}

}  // namespace vusk::test
