// The password command runner against real processes: what it takes of
// their output, how their ends are reported, and commands that would hang,
// flood or outlive the run. The commands differ per system
// (test_commands_*.cpp); the cases do not.
#include "credentials/password_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "support/temp_folder.h"
#include "support/wait_until.h"
#include "test_commands.h"

namespace vusk::credentials {

// Failing checks name the kind rather than its number.
void PrintTo(CommandSecret::Kind kind, std::ostream* out) {
  static constexpr const char* kNames[] = {"done", "notStarted", "failed", "noOutput", "timedOut", "stopped"};
  *out << kNames[static_cast<int>(kind)];
}

namespace password_command_test {
namespace {

using Kind = CommandSecret::Kind;
using namespace std::chrono_literals;

// Long enough for a slow start of a process (wine's especially); every case
// here that ends by itself ends well within it.
constexpr std::chrono::milliseconds kGenerousLimit = 20s;
// What a run that was cut short may take beyond its limit or its stop: the
// kill and the reaping, on a loaded machine.
constexpr std::chrono::milliseconds kSlack = 5s;

struct EndCase {
  const char* name;
  std::function<std::string()> command;
  Kind kind;
  int exitStatus = 0;
  std::string secret;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class PasswordCommandEnd : public testing::TestWithParam<EndCase> {};

TEST_P(PasswordCommandEnd, GivesTheFirstLineOrHowItEnded) {
  const EndCase& c = GetParam();
  const CommandSecret got = runPasswordCommand(c.command(), kGenerousLimit);
  EXPECT_EQ(got.kind, c.kind);
  EXPECT_EQ(got.exitStatus, c.exitStatus);
  EXPECT_EQ(got.secret, c.secret);
}

// A token as a token tool prints it: long, with the bytes a shell or a
// command line would take for its own.
const std::string kShellSpecial = " a b  $HOME `id` \"q\" 'x' \\n %PATH% ^&|<>;*?! \t\xe5\xaf\x86\xe7\xa0\x81 ";

INSTANTIATE_TEST_SUITE_P(
    Ends, PasswordCommandEnd,
    testing::Values(
        EndCase{"FirstOfSeveralLines", [] { return test::printing("first secret\nsecond\nthird\n"); }, Kind::done, 0,
                "first secret"},
        EndCase{"CrLfTakenOff", [] { return test::printing("secret\r\nnext\r\n"); }, Kind::done, 0, "secret"},
        EndCase{"LoneCrKept", [] { return test::printing("se\rcret\r\r\n"); }, Kind::done, 0, "se\rcret\r"},
        EndCase{"LastLineWithoutLineEnd", [] { return test::printing("only line"); }, Kind::done, 0, "only line"},
        EndCase{"ShellSpecialBytesAsPrinted", [] { return test::printing(kShellSpecial + "\n"); }, Kind::done, 0,
                kShellSpecial},
        EndCase{"NonZeroStatus", [] { return test::endingWith(3); }, Kind::failed, 3, ""},
        EndCase{"HighStatus", [] { return test::endingWith(255); }, Kind::failed, 255, ""},
        EndCase{"NothingPrinted", [] { return test::printing(""); }, Kind::noOutput, 0, ""},
        EndCase{"EmptyFirstLine", [] { return test::printing("\nsecret\n"); }, Kind::noOutput, 0, ""},
        EndCase{"EmptyFirstLineWithCrLf", [] { return test::printing("\r\nsecret\r\n"); }, Kind::noOutput, 0, ""},
        // A megabyte after the line: read and dropped, the command never
        // waits on a full pipe.
        EndCase{"MegabyteAfterTheLine", [] { return test::printingAround("secret\n", 1 << 20, ""); }, Kind::done, 0,
                "secret"},
        // A first line that never ends within the bound would be a cut secret.
        EndCase{"MegabyteWithoutLineEnd", [] { return test::printingAround("", 1 << 20, ""); }, Kind::noOutput, 0,
                ""},
        EndCase{"LineAsLongAsTheBound", [] { return test::printingAround("", kMaxCommandOutput, "\nnext\n"); },
                Kind::done, 0, std::string(kMaxCommandOutput, 'x')},
        EndCase{"LineOverTheBound", [] { return test::printingAround("", kMaxCommandOutput + 1, "\nnext\n"); },
                Kind::noOutput, 0, ""},
        EndCase{"MissingProgram", [] { return test::missingProgram(); }, test::missingProgramEnd().kind,
                test::missingProgramEnd().exitStatus, ""},
        EndCase{"NulInTheCommand", [] { return test::printing("secret") + std::string(1, '\0') + "x"; },
                Kind::notStarted, 0, ""}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// --- Commands that would hang ---------------------------------------------

// The program's own standard input is held open here: a command given it
// would wait to the limit instead of reading to its end at once.
TEST(PasswordCommand, InputIsTheNullDevice) {
  const test::InputThatNeverEnds heldOpen;
  const CommandSecret got = runPasswordCommand(test::readingInput(), kGenerousLimit);
  EXPECT_EQ(got.kind, Kind::done);
  EXPECT_EQ(got.secret, "end of input");
}

TEST(PasswordCommand, KilledWithWhatItStartedAtTheLimit) {
  const vusk::test::TempFolder folder("vusk-pwcmd");
  const auto pidFile = folder.path() / "sleeper.pid";
  std::string command = test::leavingSleeperBehind(pidFile);
  const bool followsSleeper = !command.empty();
  if (!followsSleeper) command = test::sleeping();

  const auto started = std::chrono::steady_clock::now();
  const CommandSecret got = runPasswordCommand(command, 1s);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(got.kind, Kind::timedOut);
  EXPECT_LT(took, 1s + kSlack);
  if (!followsSleeper) return;

  const auto sleeper = test::processIdIn(pidFile);
  ASSERT_TRUE(sleeper) << "the command did not write its sleeper's id";
  EXPECT_TRUE(vusk::test::waitUntil([&] { return !test::processRunning(*sleeper); }, kSlack))
      << "the process the command started outlived the run";
}

TEST(PasswordCommand, StoppedFromAnotherThread) {
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const CommandSecret got = runPasswordCommand(test::sleeping(), kGenerousLimit, &stop);
  const auto took = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_EQ(got.kind, Kind::stopped);
  EXPECT_LT(took, kSlack);
}

// "No limit" written as the largest one must not pass at once.
TEST(PasswordCommand, LargestLimitIsNoTimeOut) {
  const CommandSecret got = runPasswordCommand(test::printing("secret\n"), std::chrono::milliseconds::max());
  EXPECT_EQ(got.kind, Kind::done);
  EXPECT_EQ(got.secret, "secret");
}

TEST(PasswordCommand, StopRaisedBeforeTheRunStartsNothing) {
  const vusk::test::TempFolder folder("vusk-pwcmd");
  const auto pidFile = folder.path() / "sleeper.pid";
  const std::atomic<bool> stop{true};
  const std::string command = test::leavingSleeperBehind(pidFile);
  const CommandSecret got = runPasswordCommand(command.empty() ? test::sleeping() : command, kGenerousLimit, &stop);
  EXPECT_EQ(got.kind, Kind::stopped);
  EXPECT_FALSE(test::processIdIn(pidFile));
}

// --- What the command gets of ours -------------------------------------------

TEST(PasswordCommand, InheritsNoHandleOfOursButTheStandardOnes) {
  const test::InheritableHandle ours;
  const CommandSecret got = runPasswordCommand(ours.commandReportingIt(), kGenerousLimit);
  ASSERT_EQ(got.kind, Kind::done);
  EXPECT_EQ(got.secret, "closed");
}

// --- The outcome's copies ---------------------------------------------------

TEST(PasswordCommandSecret, CopiesAndMovesKeepTheSecretWhereItBelongs) {
  CommandSecret original;
  original.secret = "token";
  CommandSecret copy = original;
  EXPECT_EQ(copy.secret, "token");
  CommandSecret moved = std::move(original);
  EXPECT_EQ(moved.secret, "token");
  EXPECT_TRUE(original.secret.empty());
  copy = std::move(moved);
  EXPECT_EQ(copy.secret, "token");
  EXPECT_TRUE(moved.secret.empty());
}

}  // namespace
}  // namespace password_command_test
}  // namespace vusk::credentials
