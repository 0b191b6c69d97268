// Settings files of any content, after a password line whose value must
// never come back in an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace {
constexpr std::string_view kPassword = "Pw-marker-7f3c9";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.find(kPassword) != std::string_view::npos) return 0;  // only the password line may hold it
  const std::string text = "password = " + std::string(kPassword) + "\n" + std::string(input);
  std::string error;
  const auto settings = vusk::settings::parseSettings(text, "/nonexistent", error);
  if (error.find(kPassword) != std::string::npos) std::abort();
  if (settings) {
    if (settings->host.empty() || settings->mailbox.empty() || settings->password != kPassword) std::abort();
    if (settings->port < 1 || settings->port > 65535 || settings->replyTimeoutMs < 1) std::abort();
    // A vendor line is optional; one that was given names one plain address.
    for (const auto* column : {&settings->vendorOverrides.sample, &settings->vendorOverrides.falsePositive})
      for (const auto& vendor : *column)
        if (!vendor.empty() && (vendor.find('@') == std::string::npos || vendor.find_first_of(" ,;<>") != std::string::npos))
          std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
