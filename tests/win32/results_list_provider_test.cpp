// The native window's results list against a real provider: the program
// sends from its window through Postfix to three vendors, of which two
// take the copy and one is an unknown user that the delivery bounces; the
// notices Postfix sends back to the account are read over Dovecot's IMAP
// into the list's rows. The provider runs outside wine: provider_test.py
// starts it, writes the settings for it and runs this test with
// VUSK_PROVIDER_SETTINGS naming them; it checks the account's mailbox
// afterwards. Without that variable the test is skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "results_windows.h"
#include "settings/settings.h"
#include "support/encrypted_sample.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "tracking/delivery_tracker.h"
#include "win32/main_window.h"
#include "win32/program.h"
#include "win32/wide_text.h"
#include "window_test_support.h"
#include "wording/describe.h"

namespace vusk::win32 {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using tracking::Verdict;
using tracking::VendorVerdict;

// The rows the user ticks; the settings send vendor 9's copy to a user its
// domain does not have.
constexpr int kBouncedRow = 9;
const std::vector<int> kTickedRows{4, 6, kBouncedRow};
// Answers go elsewhere: then a delivery is final, and the watch ends as
// soon as every vendor has one.
const std::wstring kReplyElsewhere = L"analyst@example.org";

std::optional<settings::Settings> providerSettings(std::string& error) {
  const char* file = std::getenv("VUSK_PROVIDER_SETTINGS");
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = std::string("cannot read ") + file;
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return settings::parseSettings(text.str(), ".", error);
}

Cells shownCells(const VendorVerdict& verdict, int watchedMinutes) {
  Cells cells;
  for (const std::string& cell : wording::resultCells(verdict, watchedMinutes)) cells.push_back(fromGb18030(cell));
  return cells;
}

TEST(ResultsListProviderTest, ListShowsTwoVendorsDeliveredAndOneBounced) {
  if (!std::getenv("VUSK_PROVIDER_SETTINGS")) GTEST_SKIP() << "run by provider_test.py, which starts the provider";
  std::string error;
  const std::optional<settings::Settings> settings = providerSettings(error);
  ASSERT_TRUE(settings) << error;
  test::TempFolder programDir;
  const std::filesystem::path sample = programDir.path() / L"样本.zip";
  std::ofstream(sample, std::ios::binary) << test::kEncryptedSampleZip;
  const std::wstring watchEnded =
      fromGb18030(wording::describe(mail::imap::WatchOutcome{.kind = mail::imap::WatchOutcome::Kind::ended}));

  Program program(*settings, programDir.path());
  std::wstring result;
  ListShown shown;
  const int exitCode = runWith(program, [&](HWND window) {
    MainWindow& main = program.window();
    if (!test::waitUntil([&] { return toUtf8(textOf(main.connectionIndicator())) == "成功连接vusk样本提交体系"; },
                         20s))
      return;
    for (const int row : kTickedRows) SendMessageW(main.vendorBox(row), BM_CLICK, 0, 0);
    SetWindowTextW(main.replyAddressEdit(), kReplyElsewhere.c_str());
    if (!chooseFile(main, sample)) return;
    PostMessageW(main.control("按钮2"), BM_CLICK, 0, 0);
    const FoundBox box = waitForBox(30s);
    if (!box.box) return;
    result = box.text;
    answerBox(box.box, IDOK);
    const HWND list = waitForOneResultsWindow(10s);
    if (!list) return;
    // Postfix's notices come within seconds; a minute at most.
    test::waitUntil([&] { return textOf(lineOf(list)) == watchEnded; }, 60s);
    shown = shownIn(list);
    PostMessageW(window, WM_CLOSE, 0, 0);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(toUtf8(result), "发送成功");
  const auto mailboxOf = [&](int row) { return settings->vendorOverrides.sample[static_cast<std::size_t>(row - 1)]; };
  const std::string unknownUser = mailboxOf(kBouncedRow);
  EXPECT_EQ(shown.rows, (std::vector<Cells>{
                            shownCells({.row = 4, .address = mailboxOf(4), .verdict = Verdict::delivered},
                                       settings->trackMinutes),
                            shownCells({.row = 6, .address = mailboxOf(6), .verdict = Verdict::delivered},
                                       settings->trackMinutes),
                            shownCells({.row = kBouncedRow,
                                        .address = unknownUser,
                                        .verdict = Verdict::bounced,
                                        .status = "5.1.1",
                                        .detail = "unknown user: \"" + unknownUser + "\""},
                                       settings->trackMinutes),
                        }));
  EXPECT_EQ(shown.line, watchEnded) << "the watch ends once every vendor's verdict is final";
}

}  // namespace
}  // namespace vusk::win32
