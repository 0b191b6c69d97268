// Browse's look inside the chosen file and the question it asks, through
// the workflow to the relay's stored mail: an archive the vendors open with
// the password goes as it is without a word; anything else is asked about,
// and packed, sent as it is, or chosen again as the user answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/private_folder.h"
#include "support/child_process.h"
#include "workflow_relay_fixture.h"

namespace vusk::workflow {
namespace {

using Kind = archive::ArchiveFinding::Kind;

std::string randomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

std::string sevenZip() {
  for (const char* name : {"7z", "7zz"})
    if (test::runProgram({"sh", "-c", std::string("command -v ") + name}).exitCode == 0) return name;
  return "7z";
}

// The private folders' place (TMPDIR) is a folder of the test's own, so
// that what is left there after a send can be seen.
class ArchiveQuestionTest : public WorkflowRelayTest {
 protected:
  ArchiveQuestionTest() {
    const char* before = getenv("TMPDIR");
    if (before) previousTmpdir_ = before;
    temporary_ = relay.scratchFolder() / "tmp";
    std::filesystem::create_directories(temporary_);
    setenv("TMPDIR", temporary_.c_str(), 1);
    click(2);
    window.typeReplyAddress(kReplyAddress);
  }
  ~ArchiveQuestionTest() override {
    if (previousTmpdir_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previousTmpdir_.c_str(), 1);
  }

  // An archive made by 7-Zip from `content` under `name`, with `switches`.
  std::filesystem::path makeArchive(const std::string& archiveName, const std::string& name, const std::string& content,
                                    const std::vector<std::string>& switches) {
    const auto folder = relay.scratchFolder() / ("in-" + archiveName);
    std::filesystem::create_directories(folder);
    makeFileIn(folder / name, content);
    const auto archive = relay.scratchFolder() / archiveName;
    std::vector<std::string> argv{sevenZip(), "a", "-bd", "-y"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(archive.string());
    argv.push_back((folder / name).string());
    const auto made = test::runProgram(argv);
    if (made.exitCode != 0) ADD_FAILURE() << made.output;
    return archive;
  }
  static void makeFileIn(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  std::vector<std::string> browse(const std::filesystem::path& file) {
    const auto before = window.statuses().size();
    window.scriptFileDialog(file.string());
    workflow->browseForFile();
    const auto all = window.statuses();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  std::size_t privateFoldersLeft() const {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_))
      if (entry.path().filename().string().starts_with(platform::kPrivateFolderPrefix)) ++count;
    return count;
  }

  std::string checkPacked(const test::StoredMessage& message, const std::filesystem::path& original) {
    return test::runProgram({test::pythonExecutable(), VUSK_CHECK_PACKED_ZIP_SCRIPT, "--eml", message.emlFile.string(),
                             "--password", std::string(texts::kArchivePassword), "--original", original.string(),
                             "--name", original.filename().string()})
        .output;
  }

  const std::string password{texts::kArchivePassword};
  const std::string checking{texts::kCheckingFile};

 private:
  std::filesystem::path temporary_;
  std::string previousTmpdir_;
};

// The golden case: what the window asks submitters to make goes unasked and
// unchanged.
TEST_F(ArchiveQuestionTest, AZipCryptoZipWithThePasswordIsTakenWithoutAQuestion) {
  const auto zip = makeArchive("good.zip", "sample.exe", randomBytes(5000, 1), {"-p" + password, "-mem=ZipCrypto"});
  EXPECT_EQ(browse(zip), (std::vector<std::string>{checking, std::string(texts::kFileAccepted)}));
  EXPECT_TRUE(window.archiveQuestions().empty());
  EXPECT_EQ(window.path(), zip.string());
  EXPECT_EQ(pressSend(), sent());
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(check(messages[0], {"--attachment", "good.zip", zip.string()}), "ok\n");
}

struct QuestionCase {
  const char* name;
  Kind finding;
};

class ArchiveQuestionCases : public ArchiveQuestionTest, public ::testing::WithParamInterface<QuestionCase> {
 protected:
  std::filesystem::path makeCase() {
    const std::string content = randomBytes(40'000, 2);
    switch (GetParam().finding) {
      case Kind::notEncrypted:
        return makeArchive("plain.zip", "样本.exe", content, {"-tzip"});
      case Kind::otherPassword:
        return makeArchive("other.7z", "样本.exe", content, {"-pnot-the-password"});
      default: {
        const auto text = relay.scratchFolder() / "words.zip";
        makeFileIn(text, "only words, named like an archive\n");
        return text;
      }
    }
  }
};

TEST_P(ArchiveQuestionCases, PackSendsAnEncryptedZipOfTheOriginal) {
  const auto file = makeCase();
  window.scriptArchiveAnswer(ArchiveAnswer::pack);
  EXPECT_EQ(browse(file), (std::vector<std::string>{checking, std::string(texts::kFileWillBePacked)}));
  const auto questions = window.archiveQuestions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].finding.kind, GetParam().finding);
  EXPECT_EQ(window.path(), file.string()) << "the path label shows the original";

  EXPECT_EQ(pressSend(), sent());
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(checkPacked(messages[0], file), "ok\n");
  EXPECT_EQ(privateFoldersLeft(), 0u) << "the send's folder goes with it";

  // Each send packs anew; nothing is left after the window's end either.
  EXPECT_EQ(pressSend(), sent());
  workflow.reset();
  EXPECT_EQ(privateFoldersLeft(), 0u);
  ASSERT_EQ(relay.messages().size(), 2u);
  EXPECT_EQ(checkPacked(relay.messages()[1], file), "ok\n");
}

TEST_P(ArchiveQuestionCases, AsItIsSendsTheOriginal) {
  const auto file = makeCase();
  window.scriptArchiveAnswer(ArchiveAnswer::takeAsIs);
  EXPECT_EQ(browse(file), (std::vector<std::string>{checking, std::string(texts::kFileTakenAsIs)}));
  ASSERT_EQ(window.archiveQuestions().size(), 1u);
  EXPECT_EQ(pressSend(), sent());
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(check(messages[0], {"--attachment", file.filename().string(), file.string()}), "ok\n");
  EXPECT_EQ(privateFoldersLeft(), 0u);
}

// Choose again opens the dialog again; the file first chosen is not taken.
TEST_P(ArchiveQuestionCases, ChooseAgainOpensTheDialogAgain) {
  const auto accepted = makeArchive("good.zip", "sample.exe", "good", {"-p" + password, "-mem=ZipCrypto"});
  browse(accepted);
  const auto file = makeCase();
  const auto good = makeArchive("second.zip", "sample.exe", "second", {"-p" + password, "-mem=ZipCrypto"});
  window.scriptArchiveAnswer(ArchiveAnswer::chooseAgain);
  window.scriptFileDialog(file.string());
  window.scriptFileDialog(good.string());
  workflow->browseForFile();
  EXPECT_EQ(window.archiveQuestions().size(), 1u);
  EXPECT_EQ(window.path(), good.string());
  EXPECT_EQ(window.statuses().back(), texts::kFileAccepted);

  // Choose again, then the dialog cancelled (its name still the file asked
  // about): nothing is taken, and the question is not asked again.
  window.scriptArchiveAnswer(ArchiveAnswer::chooseAgain);
  window.scriptFileDialog(file.string());
  window.scriptFileDialog(std::nullopt);
  EXPECT_EQ(workflow->browseForFile(), BrowseOutcome::notTaken);
  EXPECT_EQ(window.archiveQuestions().size(), 2u);
  EXPECT_EQ(window.statuses().back(), texts::kFileNotTaken);
  EXPECT_EQ(window.path(), good.string()) << "the file accepted before stays";
  // A window that is closing answers every question "choose again": Browse
  // ends all the same.
  window.beginClosing();
  window.scriptFileDialog(file.string());
  EXPECT_EQ(workflow->browseForFile(), BrowseOutcome::notTaken);
  EXPECT_EQ(window.path(), good.string());
}

INSTANTIATE_TEST_SUITE_P(Findings, ArchiveQuestionCases,
                         ::testing::Values(QuestionCase{"PlainZip", Kind::notEncrypted},
                                           QuestionCase{"SevenZipWithAnotherPassword", Kind::otherPassword},
                                           QuestionCase{"TextNamedZip", Kind::notAnArchive}),
                         [](const auto& info) { return std::string(info.param.name); });

// A packed file whose ZIP would reach the limit is refused at Browse like a
// file too large, and the accepted file stays.
TEST_F(ArchiveQuestionTest, APackedZipAtTheLimitIsRefusedAtBrowse) {
  const auto accepted = makeArchive("good.zip", "sample.exe", "good", {"-p" + password, "-mem=ZipCrypto"});
  browse(accepted);
  const auto large = relay.scratchFolder() / "large.bin";
  makeFileIn(large, randomBytes(static_cast<std::size_t>(defaults::kFileSizeLimit) - 100, 3));
  window.scriptArchiveAnswer(ArchiveAnswer::pack);
  EXPECT_EQ(browse(large), (std::vector<std::string>{checking, std::string(texts::kPackedTooLarge)}));
  EXPECT_EQ(window.path(), accepted.string());
  EXPECT_EQ(privateFoldersLeft(), 0u);
}

}  // namespace
}  // namespace vusk::workflow
