// Two hundred submissions in a row in one process, through the workflow and
// the relay: every mail arrives whole with its own file, and the memory the
// process holds settles after the first few.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "workflow_relay_fixture.h"

namespace vusk::workflow {
namespace {

constexpr int kSubmissions = 200;
constexpr int kSettledAfter = 10;
constexpr std::size_t kFileBytes = 100 * 1000;
constexpr long kAllowedGrowthKib = 2 * 1024;

// AddressSanitizer holds freed memory back on purpose (its quarantine), so
// resident memory says nothing about leaks or growth in such a build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentMemoryMeaningful = false;
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif
#else
constexpr bool kResidentMemoryMeaningful = true;
#endif

long residentKib() {
  std::ifstream statm("/proc/self/statm");
  long sizePages = 0;
  long residentPages = 0;
  statm >> sizePages >> residentPages;
  return residentPages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Each submission's own content, so a mail carrying another's file shows.
std::string fileContent(int submission) {
  std::mt19937 generator(static_cast<unsigned>(submission));
  std::string bytes(kFileBytes, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

using Soak = WorkflowRelayTest;

TEST_F(Soak, TwoHundredSubmissionsArriveWholeAndMemorySettles) {
  click(3);
  click(9);
  window.typeReplyAddress(kReplyAddress);
  std::vector<std::filesystem::path> files;
  long settledKib = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int submission = 1; submission <= kSubmissions; ++submission) {
    files.push_back(makeFile("sample-" + std::to_string(submission) + ".zip", fileContent(submission)));
    window.scriptFileDialog(files.back().string());
    workflow->browseForFile();
    ASSERT_EQ(pressSend(), sent()) << "submission " << submission;
    if (submission == kSettledAfter) settledKib = residentKib();
  }
  const long finalKib = residentKib();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("soak: %d submissions in %.1f s; resident memory after %d: %ld KiB, after %d: %ld KiB\n",
              kSubmissions, took.count() / 1000.0, kSettledAfter, settledKib, kSubmissions, finalKib);
  if (kResidentMemoryMeaningful) {
    EXPECT_LE(finalKib - settledKib, kAllowedGrowthKib);
  }

  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kSubmissions));
  const auto listing = relay.scratchFolder() / "expected.tsv";
  {
    std::ofstream list(listing);
    for (std::size_t i = 0; i < messages.size(); ++i)
      list << messages[i].emlFile.string() << '\t' << files[i].string() << '\t' << files[i].filename().string()
           << '\n';
  }
  const auto checked = test::runProgram({test::pythonExecutable(), VUSK_CHECK_ATTACHMENTS_SCRIPT, listing.string()});
  EXPECT_EQ(checked.output, "ok " + std::to_string(kSubmissions) + "\n");
  for (const auto& message : messages)
    EXPECT_EQ(message.recipients, (std::vector{vendorMailbox(3), vendorMailbox(9)}));
}

}  // namespace
}  // namespace vusk::workflow
