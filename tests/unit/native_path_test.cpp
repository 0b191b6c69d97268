// UTF-8 paths and the system's own: a name comes back as it went in, and
// names the file the system knows under that name.
#include "platform/native_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vusk::platform {
namespace {

namespace fs = std::filesystem;

const char* const kNames[] = {
    "sample.zip",
    "样本 文件.zip",              // Chinese, outside every Western code page
    "Ünïcödé (1).exe",          // Latin, whose code-page bytes differ from UTF-8's
    "emoji \xF0\x9F\x93\x8E.7z",  // beyond the Basic Multilingual Plane: a surrogate pair in UTF-16
};

TEST(NativePath, RoundTripsEveryName) {
  for (const std::string name : kNames) EXPECT_EQ(utf8Of(pathFromUtf8(name)), name);
  EXPECT_EQ(utf8Of(pathFromUtf8("")), "");
}

// The file made under the UTF-8 name is the one the system lists: the name
// reached the file system whole, not through a code page.
TEST(NativePath, NamesTheFileTheSystemLists) {
  for (const std::string name : kNames) {
    test::TempFolder folder("vusk-native-path");
    std::ofstream(pathFromUtf8(utf8Of(folder.path()) + "/" + name)) << "x";
    const fs::directory_iterator entries(folder.path());
    ASSERT_NE(entries, fs::directory_iterator());
    EXPECT_EQ(utf8Of(entries->path().filename()), name);
    EXPECT_TRUE(fs::is_regular_file(folder.path() / pathFromUtf8(name))) << name;
  }
}

}  // namespace
}  // namespace vusk::platform
