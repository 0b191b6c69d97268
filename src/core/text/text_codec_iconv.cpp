// Text conversion with the C library's iconv (glibc knows GB18030).
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "text/text_codec.h"

namespace vusk::text {
namespace {

struct IconvClose {
  void operator()(iconv_t descriptor) const { iconv_close(descriptor); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvClose>;

// Converts `input` from one encoding to the other. An invalid or incomplete
// sequence is skipped one byte at a time, with `replacement` (already in the
// target encoding) in its place.
std::string convert(std::string_view input, const char* from, const char* to, std::string_view replacement) {
  std::string output;
  Converter converter(iconv_open(to, from));
  if (converter.get() == reinterpret_cast<iconv_t>(-1)) return std::string(input);
  output.reserve(input.size() * 2);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    output.append(buffer, static_cast<std::size_t>(out - buffer));
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: a byte that opens nothing valid.
    output.append(replacement);
    ++in;
    --inLeft;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return output;
}

}  // namespace

std::string toGb18030(std::string_view utf8) {
  // U+FFFD in GB18030.
  return convert(utf8, "UTF-8", "GB18030", "\x84\x31\xa4\x37");
}

std::string fromGb18030(std::string_view gb18030) { return convert(gb18030, "GB18030", "UTF-8", "\xef\xbf\xbd"); }

}  // namespace vusk::text
