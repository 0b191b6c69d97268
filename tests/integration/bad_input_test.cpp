// Bad inputs through the workflow and the real relay: a reply address that
// would smuggle header lines or commands, file names that need quoting or
// encoding, and a chosen file that changed between Browse and Send. Each
// ends with a clear outcome, and nothing of a later submission is lost.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mail/reason_texts.h"
#include "workflow_relay_fixture.h"

namespace vusk::workflow {
namespace {

using namespace std::chrono_literals;
using test::FakeWindowPort;

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

// --- The reply address box --------------------------------------------------

struct ReplyAddressCase {
  const char* name;
  std::string typed;
  std::string_view refusal;  // the box at Send, or the transport's reason
};

void PrintTo(const ReplyAddressCase& c, std::ostream* os) { *os << c.name; }

// After a refusal a good address goes through: nothing of the bad one is
// left behind.
class BadReplyAddress : public WorkflowRelayTest, public testing::WithParamInterface<ReplyAddressCase> {
 protected:
  void sendsWithAGoodAddressAfterwards(const std::filesystem::path& file) {
    window.typeReplyAddress(kReplyAddress);
    EXPECT_EQ(pressSend(), sent());
    const auto messages = relay.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].recipients, std::vector{vendorMailbox(1)});
    EXPECT_EQ(check(messages[0], {"--reply-to", kReplyAddress, "--to", vendorMailbox(1), "--attachment",
                                  "sample.zip", file.string()}),
              "ok\n");
  }
};

// Refused at Send, in a box of its own, before a send worker starts.
class ReplyAddressRefusedAtSend : public BadReplyAddress {};

TEST_P(ReplyAddressRefusedAtSend, StartsNoSendAndTheNextSendGoesThrough) {
  const auto file = makeFile("sample.zip", "sample bytes");
  click(1);
  window.setPath(file.string());
  window.typeReplyAddress(GetParam().typed);
  EXPECT_EQ(pressSend(), (std::vector{FakeWindowPort::message(std::string(GetParam().refusal))}));
  EXPECT_FALSE(relay.received("MAIL"));
  sendsWithAGoodAddressAfterwards(file);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, ReplyAddressRefusedAtSend,
    testing::Values(
        ReplyAddressCase{"HeaderLineAfterCrLf", "me@user.test\r\nBcc: all@elsewhere.test",
                         texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"CommandAfterLf", "me@user.test\nRCPT TO:<all@elsewhere.test>",
                         texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"CrAlone", "me@user.test\rDATA", texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"CrLfInTheDisplayName", "Me\r\nBcc: x@elsewhere.test <me@user.test>",
                         texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"Nul", std::string("me@user.test\0x@elsewhere.test", 29),
                         texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"StartOfHeading", "me\x01@user.test", texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"EscapeInTheDisplayName", "\x1b[2JMe <me@user.test>",
                         texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"Delete", "me@user.test\x7f", texts::kReplyAddressHasControlCharacter},
        ReplyAddressCase{"ListWithComma", "me@user.test, boss@user.test", texts::kReplyAddressIsList},
        ReplyAddressCase{"ListWithSemicolon", "me@user.test;boss@user.test", texts::kReplyAddressIsList},
        ReplyAddressCase{"ListInAngles", "Me <me@user.test>, Boss <boss@user.test>", texts::kReplyAddressIsList},
        // Longer than any server takes, and no header line could be
        // folded around it.
        ReplyAddressCase{"AddressOfThreeThousandCharacters", std::string(2988, 'a') + "@example.org",
                         texts::kReplyAddressTooLong},
        ReplyAddressCase{"AddressOf255CharactersInAngles", "Me <" + std::string(243, 'a') + "@example.org>",
                         texts::kReplyAddressTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

// What only the transport finds: the send fails with its reason.
class ReplyAddressRefusedByTheTransport : public BadReplyAddress {};

TEST_P(ReplyAddressRefusedByTheTransport, IsRefusedBeforeAnythingIsSentAndTheNextSendGoesThrough) {
  const auto file = makeFile("sample.zip", "sample bytes");
  click(1);
  window.setPath(file.string());
  window.typeReplyAddress(GetParam().typed);
  EXPECT_EQ(pressSend(), failed(GetParam().refusal));
  EXPECT_FALSE(relay.received("MAIL"));
  sendsWithAGoodAddressAfterwards(file);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, ReplyAddressRefusedByTheTransport,
    // 用户@example.org in GBK: an address must be ASCII.
    testing::Values(ReplyAddressCase{"NonAscii", "\xd3\xc3\xbb\xa7@example.org", mail::reasons::kBadReplyAddress},
                    ReplyAddressCase{"AngleNeverClosed", "Me <me@user.test", mail::reasons::kBadReplyAddress}),
    [](const auto& info) { return std::string(info.param.name); });

// --- File names -------------------------------------------------------------

// Names as the file system gives them: with bytes that could break a header
// or a parameter, or not UTF-8 at all (copied from an old disk, unpacked
// from an archive made elsewhere). Each is sent, under a name any reader
// decodes: the exact name where it is UTF-8, each stray byte as U+FFFD
// where it is not.
struct FileNameCase {
  const char* name;
  std::string fileName;      // the file system's bytes
  std::string expectedName;  // UTF-8, as a reader of the mail sees it; empty: fileName
};

void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class OddFileName : public WorkflowRelayTest, public testing::WithParamInterface<FileNameCase> {};

TEST_P(OddFileName, ArrivesUnderADecodableName) {
  const auto file = makeFile(GetParam().fileName, randomBytes(3000, 7));
  click(4);
  window.scriptFileDialog(file.string());
  workflow->browseForFile();
  ASSERT_EQ(window.path(), file.string());
  window.typeReplyAddress(kReplyAddress);
  EXPECT_EQ(pressSend(), sent());

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& expected = GetParam().expectedName.empty() ? GetParam().fileName : GetParam().expectedName;
  EXPECT_EQ(check(messages[0], {"--attachment", expected, file.string()}), "ok\n");
  // Whatever the name holds, it starts no line of its own in the mail.
  EXPECT_EQ(messages[0].content().find("\nX-Injected"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, OddFileName,
    testing::Values(FileNameCase{"Cr", "line\rbreak.zip", ""}, FileNameCase{"Lf", "line\nbreak.zip", ""},
                    FileNameCase{"CrLfThenHeader", "a.zip\r\nX-Injected: yes", ""},
                    FileNameCase{"DoubleQuote", "say \"hi\".zip", ""}, FileNameCase{"Backslash", "back\\slash.zip", ""},
                    FileNameCase{"Semicolon", "a.zip; filename=b.exe", ""},
                    FileNameCase{"NonAscii", "样本（第二版）.zip", ""},
                    FileNameCase{"AllAtOnce", "样 \"本\"\\;\r\n.7z", ""},
                    FileNameCase{"Latin1", "caf\xe9.zip", "caf\xef\xbf\xbd.zip"},
                    // 样本.zip in GBK
                    FileNameCase{"Gbk", "\xd1\xf9\xb1\xbe.zip",
                                 "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.zip"},
                    // 样 cut after its second byte, then a good 本
                    FileNameCase{"CutSequence", "\xe6\xa0 \xe6\x9c\xac.zip", "\xef\xbf\xbd\xef\xbf\xbd \xe6\x9c\xac.zip"},
                    FileNameCase{"OverlongSlash", "a\xc0\xaf" "b.zip", "a\xef\xbf\xbd\xef\xbf\xbd" "b.zip"},
                    FileNameCase{"OnlyStrayBytes", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The chosen file changes between Browse and Send --------------------------

// What happens to the accepted file after Browse.
enum class Change {
  deleted,
  replacedByFolder,
  replacedByPipe,
  madeUnreadable,
  grewBelowTheLimit,
  grewToJustBelowTheLimit,
  grewToTheLimit,
  replacedByFiveGib,
  emptied,
};

struct ChangeCase {
  const char* name;
  Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uintmax_t kFiveGib = 5ull << 30;

// The peak resident memory of this process so far (VmHWM), in KiB.
long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

class ChangedAfterBrowse : public WorkflowRelayTest, public testing::WithParamInterface<ChangeCase> {
 protected:
  // Replaces the file with `size` bytes (sparse: no data is written).
  void resize(std::uintmax_t size) { std::filesystem::resize_file(file, size); }

  std::filesystem::path file = makeFile("sample.zip", "the file as it was accepted");
};

TEST_P(ChangedAfterBrowse, GivesAClearOutcomeAndReadsNothingItMustNot) {
  const Change change = GetParam().change;
  if (change == Change::madeUnreadable && ::geteuid() == 0)
    GTEST_SKIP() << "running as root: mode 000 does not stop root from reading the file";
  click(2);
  window.typeReplyAddress(kReplyAddress);
  window.scriptFileDialog(file.string());
  workflow->browseForFile();
  ASSERT_EQ(window.path(), file.string());

  std::string newContent;
  switch (change) {
    case Change::deleted:
      std::filesystem::remove(file);
      break;
    case Change::replacedByFolder:
      std::filesystem::remove(file);
      std::filesystem::create_directory(file);
      break;
    case Change::replacedByPipe:
      std::filesystem::remove(file);
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      break;
    case Change::madeUnreadable:
      std::filesystem::permissions(file, std::filesystem::perms::none);
      break;
    case Change::grewBelowTheLimit:
      newContent = randomBytes(64 * 1024 + 1, 11);
      break;
    case Change::grewToJustBelowTheLimit:
      newContent = randomBytes(static_cast<std::size_t>(defaults::kFileSizeLimit) - 1, 12);
      break;
    case Change::grewToTheLimit:
      resize(defaults::kFileSizeLimit);
      break;
    case Change::replacedByFiveGib:
      resize(kFiveGib);
      break;
    case Change::emptied:
      resize(0);
      break;
  }
  if (!newContent.empty()) std::ofstream(file, std::ios::binary | std::ios::trunc) << newContent;

  const long peakBefore = peakResidentKib();
  const auto shown = pressSend();
  switch (change) {
    case Change::deleted:
      EXPECT_EQ(shown, std::vector{FakeWindowPort::message(std::string(texts::kFileMissing))});
      break;
    case Change::replacedByFolder:
    case Change::replacedByPipe:  // not opened: reading a pipe would wait for a writer
    case Change::madeUnreadable:
      EXPECT_EQ(shown, failed(texts::kReadFileFailed));
      break;
    case Change::grewToTheLimit:
    case Change::replacedByFiveGib:
      EXPECT_EQ(shown, failed(texts::kFileTooLarge));
      // Refused from its size alone: nothing of it was read into memory.
      EXPECT_LT(peakResidentKib() - peakBefore, 16 * 1024);
      break;
    case Change::grewBelowTheLimit:
    case Change::grewToJustBelowTheLimit:
    case Change::emptied:
      EXPECT_EQ(shown, sent());
      break;
  }

  const bool sentIt = shown == sent();
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), sentIt ? 1u : 0u);
  if (sentIt) {
    EXPECT_EQ(check(messages[0], {"--attachment", "sample.zip", file.string()}), "ok\n");
  } else {
    EXPECT_FALSE(relay.received("MAIL"));
  }

  // Nothing is lost: the same submission with a good file goes through.
  std::error_code ignored;
  std::filesystem::remove_all(file, ignored);
  const auto good = makeFile("good.zip", "a good file");
  window.scriptFileDialog(good.string());
  workflow->browseForFile();
  EXPECT_EQ(pressSend(), sent());
  const auto after = relay.messages();
  ASSERT_EQ(after.size(), messages.size() + 1);
  EXPECT_EQ(check(after.back(), {"--to", vendorMailbox(2), "--attachment", "good.zip", good.string()}), "ok\n");
}

INSTANTIATE_TEST_SUITE_P(BadInput, ChangedAfterBrowse,
                         testing::Values(ChangeCase{"Deleted", Change::deleted},
                                         ChangeCase{"ReplacedByFolder", Change::replacedByFolder},
                                         ChangeCase{"ReplacedByPipe", Change::replacedByPipe},
                                         ChangeCase{"MadeUnreadable", Change::madeUnreadable},
                                         ChangeCase{"GrewBelowTheLimit", Change::grewBelowTheLimit},
                                         ChangeCase{"GrewToJustBelowTheLimit", Change::grewToJustBelowTheLimit},
                                         ChangeCase{"GrewToTheLimit", Change::grewToTheLimit},
                                         ChangeCase{"ReplacedByFiveGib", Change::replacedByFiveGib},
                                         ChangeCase{"Emptied", Change::emptied}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Very large files at Browse -----------------------------------------------

TEST_F(WorkflowRelayTest, GibibyteFilesAreRefusedAtBrowseFromTheirSizeAlone) {
  const auto accepted = makeFile("accepted.zip", "small");
  window.scriptFileDialog(accepted.string());
  workflow->browseForFile();
  // 2 GiB is the first size a signed 32-bit count gets wrong.
  for (const std::uintmax_t size : {2ull << 30, 5ull << 30}) {
    SCOPED_TRACE(size);
    const auto large = makeFile("large.zip", "");
    std::filesystem::resize_file(large, size);
    const long peakBefore = peakResidentKib();
    window.scriptFileDialog(large.string());
    workflow->browseForFile();
    const auto statuses = window.statuses();
    EXPECT_EQ(statuses.back(), texts::kFileTooLarge);
    EXPECT_EQ(window.path(), accepted.string());
    EXPECT_LT(peakResidentKib() - peakBefore, 16 * 1024);
  }
}

}  // namespace
}  // namespace vusk::workflow
