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

// Without a window to keep alive the send runs on the caller's thread: the
// result has been shown by the time Send returns, with no worker to wait for.
TEST_F(SendSubmissionTest, OnTheCallersThreadTheResultIsShownBeforeSendReturns) {
  workflow = std::make_unique<Workflow>(window, connection, testWorkflowSettings(), Workflow::SendThread::caller);
  setUpReadySubmission();
  const auto before = window.events().size();
  workflow->sendSubmission();
  const auto all = window.events();
  EXPECT_EQ(std::vector<Event>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            failedSend(mail::reasons::kNotConnected));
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
