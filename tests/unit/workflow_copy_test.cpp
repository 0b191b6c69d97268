#include <gtest/gtest.h>

#include "workflow/workflow_texts.h"
#include "workflow_fixture.h"

namespace vusk::workflow {
namespace {

using test::FakeWindowPort;

TEST_F(WorkflowTest, CopyPlacesExactlyThePassword) {
  window.setClipboard("something else");
  workflow->copyPassword();
  workflow->copyPassword();
  EXPECT_EQ(window.clipboard(), "qelmo");
  const auto success = FakeWindowPort::message(std::string(texts::kCopySucceeded));
  EXPECT_EQ(window.events(), (std::vector{success, success}));
}

TEST_F(WorkflowTest, RefusingClipboardShowsThePasswordInstead) {
  window.setClipboard("kept");
  window.setClipboardRefuses(true);
  workflow->copyPassword();
  EXPECT_EQ(window.clipboard(), "kept");
  EXPECT_EQ(window.events(), (std::vector{FakeWindowPort::message(std::string(texts::kCopyFailed))}));
}

}  // namespace
}  // namespace vusk::workflow
