#pragma once

// The settings texts the settings tests start from, and files made of them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/base64.h"
#include "settings/settings.h"

namespace vusk::settings::settings_test {

constexpr std::string_view kPassword = "kodr-postcard7";

// The password as itself and in the base64 forms a log-in sends (the
// password alone, the PLAIN token): no error may hold any of them.
inline std::vector<std::string> secretForms() {
  const std::string mailbox = "submit@vusk.test";
  return {std::string(kPassword), mail::base64Encode(kPassword, false),
          mail::base64Encode(std::string(1, '\0') + mailbox + '\0' + std::string(kPassword), false)};
}

// A complete settings text: host on line 1, mailbox 2, password 3,
// vendor.1 to vendor.16 on lines 4 to 19.
inline std::vector<std::string> baseLines() {
  std::vector<std::string> lines{"host = smtp.vusk.test", "mailbox = submit@vusk.test",
                                 "password = " + std::string(kPassword)};
  for (int row = 1; row <= vendors::kVendorCount; ++row)
    lines.push_back("vendor." + std::to_string(row) + " = vendor" + std::to_string(row) + "@av.test");
  return lines;
}

// A change to the base text: the line of `key` becomes `line` (nothing
// removes it); a key the base lacks appends `line` as line 20.
struct Edit {
  std::string key;
  std::optional<std::string> line;
};

inline std::string settingsText(const std::vector<Edit>& edits) {
  auto lines = baseLines();
  for (const auto& edit : edits) {
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(edit.key + " =");
    });
    if (at == lines.end())
      lines.push_back(*edit.line);
    else if (edit.line)
      *at = *edit.line;
    else
      lines.erase(at);
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

inline void writeFile(const std::filesystem::path& file, const std::string& text, std::filesystem::perms mode) {
  std::ofstream(file, std::ios::binary) << text;
  std::filesystem::permissions(file, mode);
}

}  // namespace vusk::settings::settings_test
