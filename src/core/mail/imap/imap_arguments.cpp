#include "mail/imap/imap_arguments.h"

#include <algorithm>

namespace vusk::mail::imap {

std::string uidSetText(const std::vector<std::uint32_t>& uids) {
  std::string text;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t last = i;
    while (last + 1 < uids.size() && uids[last + 1] == uids[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(uids[i]);
    if (last > i) text += ':' + std::to_string(uids[last]);
    i = last + 1;
  }
  return text;
}

bool needsLiteral(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || byte < 0x20 || byte >= 0x7f;
  });
}

std::vector<std::string> commandPieces(std::string_view verb, const std::vector<std::string>& arguments) {
  // Room for every piece at once: a vector that grows would leave copies
  // of short pieces (a password among them) behind in the memory it frees.
  std::vector<std::string> pieces;
  pieces.reserve(arguments.size() + 1);
  std::string piece(verb);
  for (const auto& argument : arguments) {
    piece += ' ';
    if (!needsLiteral(argument)) {
      piece += '"';
      piece += argument;
      piece += '"';
      continue;
    }
    piece += '{' + std::to_string(argument.size()) + '}';
    pieces.push_back(std::move(piece));
    piece = argument;
  }
  pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace vusk::mail::imap
