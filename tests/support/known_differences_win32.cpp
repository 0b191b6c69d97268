#include <windows.h>

#include "known_differences.h"

namespace vusk::test {
namespace {

// Wine's ntdll exports its version; Windows' does not.
bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::string whyResetLooksLikeClose() {
  if (!runningUnderWine()) return {};
  return "under wine a connection reset by the peer reads as an orderly close (recv gives 0, not WSAECONNRESET)";
}

std::string whyUnsentBytesAreUnknown() {
  return "the Windows transport has no count of unsent bytes (Windows gives it only through SIO_TCP_INFO, "
         "which wine does not implement)";
}

// Windows has code page 54936 built in; wine 8 has only GBK's 936.
std::string whyGb18030FourByteFormsAreMissing() {
  if (IsValidCodePage(54936)) return {};
  return "this system has no code page 54936 (GB18030; wine 8 lacks it), so characters outside GBK have no form";
}

}  // namespace vusk::test
