// The settings file the set-up writes is the owner's alone on POSIX, by its
// mode bits, whatever the umask lets through.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "setup/provider_table.h"
#include "setup/settings_writer.h"
#include "support/temp_folder.h"

namespace vusk::setup {
namespace {

TEST(SettingsFilePosix, IsMode0600WhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    test::TempFolder folder("vusk-setup");
    const auto file = folder.path() / "vusk.conf";
    AccountSettings account;
    account.mailbox = "me@qq.com";
    account.servers = ProviderTable::builtIn().find("me@qq.com")->servers;
    account.password = "code-1234";
    const mode_t previous = ::umask(mask);
    const WriteOutcome written = writeSettingsFile(file, account);
    ::umask(previous);
    ASSERT_TRUE(written.succeeded()) << written.detail;
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "umask " << mask;
  }
}

}  // namespace
}  // namespace vusk::setup
