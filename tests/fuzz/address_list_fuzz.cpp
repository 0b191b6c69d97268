// Address lists as a user or a settings file may give them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "mail/header_encoding.h"
#include "mail/mailbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<vusk::mail::Mailbox> list;
  vusk::mail::addAddressList(text, list);
  // Whatever is accepted is safe to put into a command line and a header.
  for (const auto& mailbox : list) {
    if (mailbox.address.empty()) std::abort();
    if (!vusk::mail::isAsciiText(mailbox.address)) std::abort();
    for (const auto* part : {&mailbox.address, &mailbox.displayName})
      if (part->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
    const std::string header = vusk::mail::mailboxText(mailbox, "gb2312");
    if (header.find('\n') != std::string::npos && header.find("\r\n ") == std::string::npos) std::abort();
  }
  return 0;
}
