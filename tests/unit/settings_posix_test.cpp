// The settings file on POSIX systems: its mode, pipes and links, and the
// XDG folders.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "settings_fixture.h"
#include "support/temp_folder.h"

namespace vusk::settings::settings_test {
namespace {

TEST(LoadSettingsFile, PasswordFileMustBeTheOwnersAlone) {
  using std::filesystem::perms;
  struct Case {
    perms mode;
    bool accepted;
  };
  const Case cases[] = {
      {perms::owner_read | perms::owner_write, true},
      {perms::owner_read, true},
      {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, false},
      {perms::owner_read | perms::owner_write | perms::group_read, false},
      {perms::owner_read | perms::owner_write | perms::group_write, false},
      {perms::owner_read | perms::others_write, false},
  };
  test::TempFolder folder;
  const auto file = folder.path() / "vusk.conf";
  // A password command leads to the secret, and whoever may change it
  // chooses what runs as the user: the same rule.
  for (const std::string& text :
       {settingsText({}), settingsText({{"password", "password_command = pass show mail/submit"}})}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.mode));
      writeFile(file, text, c.mode);
      std::string error;
      const auto settings = loadSettingsFile(file, error);
      EXPECT_EQ(settings.has_value(), c.accepted) << error;
      if (c.accepted) continue;
      EXPECT_NE(error.find(file.string()), std::string::npos) << error;
      EXPECT_NE(error.find("permissions"), std::string::npos) << error;
      EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
      EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
    }
  }
}

// With a password, a loose mode is the fault, even beside another one.
TEST(LoadSettingsFile, LooseModeIsTheFaultEvenBesideAnother) {
  test::TempFolder folder;
  const auto file = folder.path() / "vusk.conf";
  writeFile(file, settingsText({{"port", "port = 99999"}}), std::filesystem::perms(0644));
  std::string error;
  EXPECT_FALSE(loadSettingsFile(file, error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
}

// A pipe named as settings file (also through a link) would block a plain
// open before any window appears; a folder is no file either.
TEST(LoadSettingsFile, OnlyARegularFileIsRead) {
  test::TempFolder folder;
  const auto pipe = folder.path() / "pipe.conf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto link = folder.path() / "vusk.conf";
  std::filesystem::create_symlink(pipe, link);
  for (const auto& file : {pipe, link, folder.path()}) {
    std::string error;
    EXPECT_FALSE(loadSettingsFile(file, error));
    EXPECT_EQ(error, file.string() + ": not a regular file");
  }
}

// Sets an environment variable (or unsets it) for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FindSettingsFile, LookupOrder) {
  test::TempFolder folder;
  const auto executableDir = folder.path() / "bin";
  const auto configHome = folder.path() / "config";
  const auto home = folder.path() / "home";
  const auto besideExecutable = executableDir / "vusk.conf";
  const auto inConfigHome = configHome / "vusk" / "vusk.conf";
  const auto inHome = home / ".config" / "vusk" / "vusk.conf";
  for (const auto& file : {besideExecutable, inConfigHome, inHome}) {
    std::filesystem::create_directories(file.parent_path());
    writeFile(file, "", std::filesystem::perms(0600));
  }
  const auto explicitFile = folder.path() / "absent.conf";
  ScopedEnvironment homeVariable("HOME", home.string());

  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", configHome.string());
    // An explicit file wins even when it is not there, so its absence is told.
    EXPECT_EQ(findSettingsFile(explicitFile, executableDir), explicitFile);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), besideExecutable);
    std::filesystem::remove(besideExecutable);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), inConfigHome);
  }
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), inHome);
  }
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", configHome.string());
    std::filesystem::remove(inConfigHome);
    // With XDG_CONFIG_HOME set, ~/.config is not looked at.
    EXPECT_EQ(findSettingsFile(std::nullopt, executableDir), std::nullopt);
  }
}

}  // namespace
}  // namespace vusk::settings::settings_test
