/*
 * Makes a temporary folder under the prefix plus a random six-character suffix, trying up to 100
 * names, and removes it recursively on destruction, ignoring errors.
 */
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "temp_folder.h"

namespace vusk::test {

// No mkdtemp here: a random name, made with a call that fails when the
// folder already exists.
TempFolder::TempFolder(std::string_view prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // sizeof counts the terminating NUL, so 37 - 2 = 35 is the last letter's index, giving 36
  // choices.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    name += '-';
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    const auto candidate = std::filesystem::temp_directory_path() / name;
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
    // create_directory returns false with no error when the name exists, so only a real failure
    // stops the retries.
    if (error) throw std::system_error(error, "cannot make a temporary folder");
  }
  throw std::runtime_error("cannot make a temporary folder: every name tried was taken");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vusk::test
