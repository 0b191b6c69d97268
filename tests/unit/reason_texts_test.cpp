#include "mail/reason_texts.h"

#include <gtest/gtest.h>

#include "hex_bytes.h"

namespace vusk::mail {
namespace {

// The generated literals hold GBK bytes, checked against an independent
// encoder's output.
TEST(ReasonTexts, AreGbkBytes) {
  struct Case {
    std::string_view text;
    std::string_view hex;
  };
  const Case cases[] = {
      {reasons::kSendDataFailed, "b7a2cbcdcafdbeddcaa7b0dc21"},  // 发送数据失败!
      {reasons::kConnectServerFailed,  // 连接指定SMTP邮件服务器“%s”失败!
       "c1acbdd3d6b8b6a8534d5450d3cabcfeb7fecef1c6f7a1b02573a1b1caa7b0dc21"},
      {reasons::kServerReturnedFailure,  // SMTP邮件服务器返回失败信息!
       "534d5450d3cabcfeb7fecef1c6f7b7b5bbd8caa7b0dcd0c5cfa221"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(c.text), c.hex);
}

}  // namespace
}  // namespace vusk::mail
