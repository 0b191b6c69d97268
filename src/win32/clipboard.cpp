#include "win32/clipboard.h"

#include <cstring>

#include "win32/wide_text.h"

namespace vusk::win32 {

namespace {

class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : opened_(OpenClipboard(owner) != 0) {}
  ~OpenedClipboard() {
    if (opened_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_;
};

}  // namespace

bool placeTextOnClipboard(HWND owner, const std::wstring& text) {
  const OpenedClipboard clipboard(owner);
  if (!clipboard.opened() || !EmptyClipboard()) return false;
  const std::string bytes = toAnsiCodePage(text);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
  if (!memory) return false;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, bytes.c_str(), bytes.size() + 1);
    GlobalUnlock(memory);
    // The clipboard owns the memory once it took it.
    if (SetClipboardData(CF_TEXT, memory)) return true;
  }
  GlobalFree(memory);
  return false;
}

}  // namespace vusk::win32
