#include "support/text_encoding.h"

#include <iconv.h>

#include <stdexcept>

namespace vusk::test {
namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(::iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot convert to ") + to);
  }
  ~IconvHandle() { ::iconv_close(handle_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string encodeUtf8As(const char* charset, const std::string& utf8) {
  const IconvHandle converter(charset, "UTF-8");
  std::string input = utf8;
  std::string output(utf8.size() * 2 + 4, '\0');  // two bytes for any UTF-8 byte is room enough
  char* in = input.data();
  char* out = output.data();
  std::size_t inLeft = input.size();
  std::size_t outLeft = output.size();
  if (::iconv(converter.get(), &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
    throw std::runtime_error(std::string("text not representable in ") + charset);
  output.resize(output.size() - outLeft);
  return output;
}

}  // namespace vusk::test
