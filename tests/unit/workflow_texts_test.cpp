#include <gtest/gtest.h>

#include "hex_bytes.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {
namespace {

// The generated literals hold the GBK bytes an independent encoder gives
// (Python's "gbk" codec), with the ASCII blanks and full-width marks each
// text needs.
TEST(WorkflowTexts, AreGbkBytes) {
  struct Case {
    std::string_view text;
    std::string_view hex;
  };
  const Case cases[] = {
      // VUSK病毒样本收集体系提交"病毒样本文件"-Sample file
      {texts::kSampleSubject,
       "5655534bb2a1b6bed1f9b1becad5bcafcce5cfb5cce1bdbb22b2a1b6bed1f9b1becec4bcfe222d53616d706c652066696c65"},
      // 用户要说的话：\r\nUsers want to say：\r\n (the end of both body prefixes)
      {texts::kFalsePositiveBodyPrefix.substr(texts::kFalsePositiveBodyPrefix.size() - 37),
       "d3c3bba7d2aacbb5b5c4bbb0a3ba0d0a55736572732077616e7420746f20736179a3ba0d0a"},
      // 超过大小，不得大于20mb
      {texts::kFileTooLarge, "b3acb9fdb4f3d0a1a3acb2bbb5c3b4f3d3da32306d62"},
      // 文件在读取时被改动，请重新发送!
      {texts::kFileChangedWhileRead, "cec4bcfed4dab6c1c8a1cab1b1bbb8c4b6afa3acc7ebd6d8d0c2b7a2cbcd21"},
      // 复制失败！密码：qelmo
      {texts::kCopyFailed, "b8b4d6c6caa7b0dca3a1c3dcc2eba3ba71656c6d6f"},
      // 您没有填写回复地址 将无法得到回执 确认发送吗？
      {texts::kConfirmNoReplyAddress,
       "c4fac3bbd3d0cceed0b4bbd8b8b4b5d8d6b720bdabcedeb7a8b5c3b5bdbbd8d6b420c8b7c8cfb7a2cbcdc2f0a3bf"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(c.text), c.hex);
  EXPECT_EQ(texts::kSampleSubject.size(), 50u);
  EXPECT_EQ(texts::kFalsePositiveSubject.size(), 50u);
}

}  // namespace
}  // namespace vusk::workflow
