// The settings file on Windows: who may write it (its access control list),
// devices, and %APPDATA%.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "settings/settings.h"
#include "settings_fixture.h"
#include "support/temp_folder.h"

namespace vusk::settings::settings_test {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// A well-known account's SID, in a buffer of its own.
std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Gives the file an access control list of its own (nothing inherited): full
// control for its owner, and `rights` for `trustee`. Empty when done; else
// which step failed.
std::string setAccess(const std::filesystem::path& file, PSID trustee, DWORD rights) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return "the owner could not be read";
  const LocalMemory ownedDescriptor(descriptor);
  EXPLICIT_ACCESSW entries[2]{};
  const PSID trustees[2] = {owner, trustee};
  const DWORD masks[2] = {GENERIC_ALL, rights};
  for (int at = 0; at < 2; ++at) {
    entries[at].grfAccessPermissions = masks[at];
    entries[at].grfAccessMode = SET_ACCESS;
    entries[at].grfInheritance = NO_INHERITANCE;
    entries[at].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[at].Trustee.ptstrName = static_cast<LPWSTR>(trustees[at]);
  }
  PACL acl = nullptr;
  if (const DWORD status = SetEntriesInAclW(2, entries, nullptr, &acl); status != ERROR_SUCCESS)
    return "SetEntriesInAclW failed: " + std::to_string(status);
  const LocalMemory ownedAcl(acl);
  if (SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                            nullptr) != ERROR_SUCCESS)
    return "SetNamedSecurityInfoW failed";
  PACL kept = nullptr;
  PSECURITY_DESCRIPTOR keptDescriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &kept, nullptr,
                            &keptDescriptor) != ERROR_SUCCESS)
    return "the list could not be read back";
  const LocalMemory ownedKept(keptDescriptor);
  if (kept == nullptr) return "no list read back";
  if (kept->AceCount < 2) return "read back with " + std::to_string(kept->AceCount) + " entries";
  for (DWORD index = 0; index < kept->AceCount; ++index) {
    void* entry = nullptr;
    if (GetAce(kept, index, &entry) && EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, trustee))
      return {};
  }
  return "the trustee's entry was not kept";
}

struct AccessCase {
  const char* name;
  WELL_KNOWN_SID_TYPE trustee;
  DWORD rights;
  bool accepted;
};

void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class SettingsFileAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(SettingsFileAccess, OnlyItsOwnerSystemAndAdministratorsMayWriteIt) {
  const AccessCase& c = GetParam();
  test::TempFolder folder;
  const auto file = folder.path() / "vusk.conf";
  writeFile(file, settingsText({}), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<BYTE> trustee = wellKnownSid(c.trustee);
  ASSERT_FALSE(trustee.empty());
  // Wine keeps a file's list as the Linux mode bits of the file: entries for
  // its owner, SYSTEM and Everyone only.
  if (const std::string why = setAccess(file, trustee.data(), c.rights); !why.empty())
    GTEST_SKIP() << "wine keeps only access entries that Linux mode bits can hold (owner, SYSTEM, Everyone): " << why;
  std::string error;
  const auto settings = loadSettingsFile(file, error);
  EXPECT_EQ(settings.has_value(), c.accepted) << error;
  if (c.accepted) return;
  EXPECT_NE(error.find("may write this file"), std::string::npos) << error;
  EXPECT_NE(error.find(platform::utf8Of(file)), std::string::npos) << error;
  EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Trustees, SettingsFileAccess,
    testing::Values(AccessCase{"EveryoneReads", WinWorldSid, GENERIC_READ, true},
                    AccessCase{"SystemWrites", WinLocalSystemSid, GENERIC_ALL, true},
                    AccessCase{"AdministratorsWrite", WinBuiltinAdministratorsSid, GENERIC_ALL, true},
                    AccessCase{"EveryoneWrites", WinWorldSid, GENERIC_WRITE, false},
                    AccessCase{"EveryoneAppends", WinWorldSid, FILE_APPEND_DATA, false},
                    AccessCase{"UsersWrite", WinBuiltinUsersSid, GENERIC_WRITE, false},
                    AccessCase{"UsersChangeTheList", WinBuiltinUsersSid, READ_CONTROL | WRITE_DAC, false},
                    AccessCase{"AuthenticatedUsersDelete", WinAuthenticatedUserSid, DELETE, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A device named as settings file is no file; nor is a folder.
TEST(LoadSettingsFile, OnlyARegularFileIsRead) {
  test::TempFolder folder;
  for (const auto& file : {std::filesystem::path(L"NUL"), folder.path()}) {
    std::string error;
    EXPECT_FALSE(loadSettingsFile(file, error));
    EXPECT_EQ(error, file.string() + ": not a regular file");
  }
}

// Sets an environment variable (or removes it) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), size));
      old_ = std::move(old);
    }
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(FindSettingsFile, LookupOrder) {
  test::TempFolder folder;
  const auto executableDir = folder.path() / "bin";
  const auto appData = folder.path() / L"Roaming 漫游";  // a profile's folder may have any name
  const auto besideExecutable = executableDir / "vusk.conf";
  const auto inAppData = appData / "vusk" / "vusk.conf";
  for (const auto& file : {besideExecutable, inAppData}) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, "", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const auto explicitFile = folder.path() / "absent.conf";
  {
    ScopedEnvironment appDataVariable(L"APPDATA", appData.wstring());
    // An explicit file wins even when it is not there, so its absence is told.
    EXPECT_EQ(findSettingsFile(explicitFile, executableDir), explicitFile);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), besideExecutable);
    std::filesystem::remove(besideExecutable);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), inAppData);
  }
  {
    // Without %APPDATA%, or with a relative one, only the given places count.
    ScopedEnvironment appDataVariable(L"APPDATA", std::nullopt);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), std::nullopt);
    ScopedEnvironment relative(L"APPDATA", L"Roaming");
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), std::nullopt);
  }
}

}  // namespace
}  // namespace vusk::settings::settings_test
