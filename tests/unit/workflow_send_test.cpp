#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mail/reason_texts.h"
#include "support/temp_folder.h"
#include "workflow/workflow.h"
#include "workflow/workflow_texts.h"
#include "workflow_fixture.h"

namespace vusk::workflow {
namespace {

using Event = test::FakeWindowPort::Event;
using test::FakeWindowPort;

std::string text(std::string_view literal) { return std::string(literal); }

class SendSubmissionTest : public WorkflowTest {
 protected:
  // Everything a Send needs: a vendor, an accepted file, a reply address.
  void setUpReadySubmission() {
    click(1);
    click(2);
    std::ofstream(file) << "sample bytes";
    window.setPath(file);
    window.typeReplyAddress("me@user.test");
  }

  // Presses Send and waits for whatever it started.
  std::vector<Event> pressSend() {
    const auto before = window.events().size();
    workflow->sendSubmission();
    workflow->waitForWorkers();
    const auto all = window.events();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  test::TempFolder folder;
  std::string file = (folder.path() / "sample.zip").string();
};

// The worker's report when the transport refuses: the box first, then the
// status; the status never changes while the box is up.
std::vector<Event> failedSend(std::string_view reason) {
  return {FakeWindowPort::status(text(texts::kSending)),
          FakeWindowPort::message(text(texts::kSendFailedReason) + std::string(reason)),
          FakeWindowPort::status(text(texts::kSendFailed))};
}

TEST_F(SendSubmissionTest, NoVendorStopsFirst) {
  // No file and no reply address either: the vendor check comes first.
  EXPECT_EQ(pressSend(), (std::vector{FakeWindowPort::message(text(texts::kChooseVendors))}));
}

TEST_F(SendSubmissionTest, MissingFileStops) {
  click(3);
  window.typeReplyAddress("me@user.test");
  EXPECT_EQ(pressSend(), (std::vector{FakeWindowPort::message(text(texts::kFileMissing))}));

  setUpReadySubmission();
  std::filesystem::remove(file);
  EXPECT_EQ(pressSend(), (std::vector{FakeWindowPort::message(text(texts::kFileMissing))}));
}

TEST_F(SendSubmissionTest, EmptyReplyAddressWithCancelSendsNothingButComposes) {
  setUpReadySubmission();
  window.typeReplyAddress("");
  window.typeExtraMessage("note");
  window.scriptMessageAnswer(false);
  EXPECT_EQ(pressSend(), (std::vector{FakeWindowPort::message(text(texts::kConfirmNoReplyAddress), true)}));
  EXPECT_EQ(workflow->mailSubject(), texts::kSampleSubject);
  EXPECT_EQ(workflow->mailBody(), text(texts::kSampleBodyPrefix) + "note");
}

TEST_F(SendSubmissionTest, EmptyReplyAddressWithOkSends) {
  setUpReadySubmission();
  window.typeReplyAddress("");
  window.scriptMessageAnswer(true);
  std::vector expected{FakeWindowPort::message(text(texts::kConfirmNoReplyAddress), true)};
  for (const auto& event : failedSend(mail::reasons::kNotConnected)) expected.push_back(event);
  EXPECT_EQ(pressSend(), expected);
}

TEST_F(SendSubmissionTest, BlankReplyAddressAsksNothing) {
  setUpReadySubmission();
  window.typeReplyAddress(" ");
  EXPECT_EQ(pressSend(), failedSend(mail::reasons::kNotConnected));
}

TEST_F(SendSubmissionTest, WorkerReportsTheTransportsReasonBoxFirst) {
  setUpReadySubmission();
  EXPECT_EQ(pressSend(), failedSend(mail::reasons::kNotConnected));
  // The user's set-up survives the send.
  EXPECT_EQ(workflow->recipientList(), vendorMailbox(1) + ";" + vendorMailbox(2) + ";");
  EXPECT_EQ(window.path(), file);
}

// A caller without a window hands a Submission to the same send as the
// window's worker: it runs on the caller's thread and returns the typed
// outcome, here the transport's, as the connection was never opened.
TEST_F(SendSubmissionTest, SubmitSendsOnTheCallersThreadAndReturnsTheOutcome) {
  std::ofstream(file) << "sample bytes";
  const Submission submission{Submission::Kind::falsePositive, {2, 1}, "me@user.test", "note", file};
  const SendOutcome outcome = submit(connection, testWorkflowSettings(), submission);
  EXPECT_EQ(outcome.kind, SendOutcome::Kind::transportFailed);
  EXPECT_EQ(outcome.transport.kind, mail::SmtpOutcome::Kind::notConnected);
  EXPECT_TRUE(window.events().empty()) << "no window takes part";

  Submission gone = submission;
  gone.filePath = (folder.path() / "gone.zip").string();
  EXPECT_EQ(submit(connection, testWorkflowSettings(), gone).kind, SendOutcome::Kind::fileUnreadable);
}

// The checks that stop a submission before it is sent, first fault first,
// whoever makes it.
TEST_F(SendSubmissionTest, SubmissionProblemsComeInTheSendButtonsOrder) {
  std::ofstream(file) << "sample bytes";
  const std::string missing = (folder.path() / "gone.zip").string();
  using Kind = Message::Kind;
  struct Case {
    const char* name;
    Submission submission;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"ready", {Submission::Kind::sample, {1}, "me@user.test", "", file}, std::nullopt},
      {"no reply address is the caller's question", {Submission::Kind::sample, {1}, "", "", file}, std::nullopt},
      {"no vendor before all else", {Submission::Kind::sample, {}, "a,b", "", missing}, Kind::chooseVendors},
      {"rows outside the table name nobody", {Submission::Kind::sample, {0, 17}, "", "", file}, Kind::chooseVendors},
      {"file before the reply address", {Submission::Kind::sample, {1}, "a;b", "", missing}, Kind::fileMissing},
      {"reply address list", {Submission::Kind::sample, {1}, "a@x.test, b@x.test", "", file}, Kind::replyAddressIsList},
  };
  for (const auto& c : cases) {
    const auto problem = submissionProblem(c.submission, testWorkflowSettings().mailboxes);
    EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.expected) << c.name;
  }
}

TEST_F(SendSubmissionTest, MalformedReplyAddressIsTheTransportsToRefuse) {
  setUpReadySubmission();
  window.typeReplyAddress("me <me@user.test");
  EXPECT_EQ(pressSend(), failedSend(mail::reasons::kBadReplyAddress));
}

// The box stays editable during a send: an address turned into a list
// after Send is still refused before anything goes out.
TEST_F(SendSubmissionTest, ReplyAddressEditedIntoAListDuringTheSendIsRefused) {
  setUpReadySubmission();
  const auto before = window.events().size();
  window.holdWorkersAtReplyAddress();
  workflow->sendSubmission();
  ASSERT_TRUE(window.waitForHeldWorker());
  window.typeReplyAddress("me@user.test, boss@user.test");
  window.releaseWorkers();
  workflow->waitForWorkers();
  const auto all = window.events();
  EXPECT_EQ(std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            failedSend(mail::reasons::kBadReplyAddress));
}

// A mail without its file would be reported as a successful submission.
TEST_F(SendSubmissionTest, UnreadableFileFailsInsteadOfSendingWithoutIt) {
  setUpReadySubmission();
  window.setPath(folder.path().string());  // exists, but cannot be read as a file
  EXPECT_EQ(pressSend(), failedSend(texts::kReadFileFailed));
}

TEST_F(SendSubmissionTest, CompositionFollowsTheKind) {
  struct Case {
    bool sample;
    bool falsePositive;
    std::string message;
    std::string_view subject;
    std::string_view prefix;
  };
  const Case cases[] = {
      {true, false, "", texts::kSampleSubject, texts::kSampleBodyPrefix},
      {false, true, "\xc4\xe3\xba\xc3\r\nthanks", texts::kFalsePositiveSubject, texts::kFalsePositiveBodyPrefix},
      {true, false, "again", texts::kSampleSubject, texts::kSampleBodyPrefix},
  };
  click(1);  // past the vendor check, stopped at the file check
  for (const auto& c : cases) {
    window.selectKind(c.sample, c.falsePositive);
    window.typeExtraMessage(c.message);
    pressSend();
    EXPECT_EQ(workflow->mailSubject(), c.subject);
    EXPECT_EQ(workflow->mailBody(), text(c.prefix) + c.message);
  }
}

TEST_F(SendSubmissionTest, EmptyMessageEndsTheBodyWithThePrefix) {
  pressSend();
  // "Users want to say：\r\n", with the full-width colon A3 BA.
  EXPECT_TRUE(workflow->mailBody().ends_with("Users want to say\xa3\xba\r\n"));
}

TEST_F(SendSubmissionTest, NoKindSelectedKeepsTheLastComposition) {
  window.typeExtraMessage("first");
  pressSend();
  window.selectKind(false, false);
  window.typeExtraMessage("second");
  pressSend();
  EXPECT_EQ(workflow->mailSubject(), texts::kSampleSubject);
  EXPECT_EQ(workflow->mailBody(), text(texts::kSampleBodyPrefix) + "first");
}

}  // namespace
}  // namespace vusk::workflow
