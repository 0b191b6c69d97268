#pragma once

// What the checked reader's tests share: a table of files of one kind each,
// the content a plain stream reads from them, and patterned bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "platform/checked_file.h"
#include "support/temp_folder.h"

namespace vusk::platform::checked_file_test {

namespace fs = std::filesystem;

inline std::string readWithStream(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string patterned(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(seed + at * 7 + at / 251);
  return bytes;
}

struct KindCase {
  const char* name;
  // Makes the file in the folder and returns the path to read.
  std::function<fs::path(const fs::path& folder)> make;
  std::uint64_t maxBytes;
  std::optional<FileProblem> problem;  // nullopt: read, with the content a plain stream reads
};

inline void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

// Each system instantiates it with the kinds of file it has
// (checked_file_test.cpp: those every system has).
class CheckedFileKind : public testing::TestWithParam<KindCase> {
 protected:
  test::TempFolder folder_{"vusk-checked-file"};
};

}  // namespace vusk::platform::checked_file_test
