#include "platform/private_descriptor_win32.h"

#include <sddl.h>

#include <string_view>
#include <vector>

namespace vusk::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

std::string failure(std::string_view call, DWORD error) {
  return std::string(call) + " failed (Windows error " + std::to_string(error) + ")";
}

// The current user's SID as text ("S-1-5-21-...").
std::optional<std::wstring> currentUserSid(std::string& detail) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    detail = failure("OpenProcessToken", GetLastError());
    return std::nullopt;
  }
  const std::unique_ptr<void, HandleCloser> ownedToken(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    detail = failure("GetTokenInformation", GetLastError());
    return std::nullopt;
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    detail = failure("ConvertSidToStringSidW", GetLastError());
    return std::nullopt;
  }
  const std::unique_ptr<void, PrivateDescriptor::LocalFreeDeleter> ownedText(text);
  return std::wstring(text);
}

}  // namespace

PrivateDescriptor::PrivateDescriptor(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {
  attributes_ = {sizeof(attributes_), descriptor, FALSE};
}

std::optional<PrivateDescriptor> PrivateDescriptor::make(For what, std::string& detail) {
  const auto user = currentUserSid(detail);
  if (!user) return std::nullopt;
  // A folder's entries carry OICI: the files and folders made in it inherit them.
  const std::wstring inherit = what == For::folder ? L"OICI" : L"";
  const std::wstring descriptorText = L"O:" + *user + L"D:P(A;" + inherit + L";FA;;;" + *user + L")(A;" + inherit +
                                      L";FA;;;SY)(A;" + inherit + L";FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    detail = failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", GetLastError());
    return std::nullopt;
  }
  return PrivateDescriptor(descriptor);
}

}  // namespace vusk::platform
