#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/native_path.h"
#include "settings/file_exposure.h"

namespace vusk::settings {
namespace {

// Rights that let an account change what the program reads: the content,
// the access control list, the owner, or the file itself (deleted and made
// anew).
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE |
                                     GENERIC_WRITE | GENERIC_ALL;

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

// The account as people know it (DOMAIN\name), or its SID when it has no name.
std::string accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256, domainLength = 256;
  SID_NAME_USE use{};
  if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    const std::wstring full = domainLength > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return platform::utf8Of(std::filesystem::path(full));
  }
  wchar_t* text = nullptr;
  if (ConvertSidToStringSidW(sid, &text)) {
    const LocalMemory owned(text);
    return platform::utf8Of(std::filesystem::path(std::wstring(text)));
  }
  return "an unknown account";
}

}  // namespace

// The file's discretionary access control list, entry by entry: an entry
// that allows a write right to anyone but the file's owner, SYSTEM or the
// Administrators group exposes the password (those three can take any file
// anyway). Entries that only pass rights on to files made inside are not
// about this file. Who may read is not checked: Windows has no owner-only
// default that a copy or an installer would keep, and a file others may
// not change still holds the account its owner chose.
FileExposure exposureOf(const std::filesystem::path& file, const std::string& name) {
  FileExposure exposure;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                             &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    exposure.unreadable = "cannot read the settings file's permissions (Windows error " + std::to_string(status) + ")";
    return exposure;
  }
  const LocalMemory ownedDescriptor(descriptor);
  const std::string fix = "; let no one but you write " + name + " (its Properties, Security)";
  if (dacl == nullptr) {
    exposure.exposed = "anyone may write this file, which holds the mail password: it has no access control list" + fix;
    return exposure;
  }
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    const PSID trustee = &allowed->SidStart;
    if ((owner != nullptr && EqualSid(trustee, owner)) || isWellKnown(trustee, WinLocalSystemSid) ||
        isWellKnown(trustee, WinBuiltinAdministratorsSid))
      continue;
    exposure.exposed = accountName(trustee) + " may write this file, which holds the mail password" + fix;
    return exposure;
  }
  return exposure;
}

}  // namespace vusk::settings
