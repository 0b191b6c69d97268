// Address lists as a user or a settings file may give them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/header_encoding.h"
#include "mail/mime/header_field.h"
#include "mail/mime/mailbox.h"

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
    const std::string header = vusk::mail::mailboxText(mailbox);
    if (header.find('\n') != std::string::npos && header.find("\r\n ") == std::string::npos) std::abort();
  }
  // The folded field: no line a server refuses (over 998 characters), none
  // of blanks alone, every line after the first a continuation.
  vusk::mail::HeaderField field("To");
  for (std::size_t index = 0; index < list.size(); ++index) {
    if (index > 0) {
      field.append(",");
      field.allowBreak();
    }
    vusk::mail::appendMailbox(field, list[index]);
  }
  const std::string folded = field.text();
  std::size_t start = 0;
  for (auto end = folded.find("\r\n"); end != std::string::npos; end = folded.find("\r\n", start)) {
    const std::string_view line(folded.data() + start, end - start);
    if (line.size() > 998 || line.find_first_not_of(' ') == std::string_view::npos) std::abort();
    if (start > 0 && line.front() != ' ') std::abort();
    start = end + 2;
  }
  if (start != folded.size()) std::abort();
  return 0;
}
