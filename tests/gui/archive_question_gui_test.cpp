// Browse's question in the Qt window, offscreen: shown for a plain ZIP,
// each answer given by a real click (Esc too), and a packed file through
// Send to the relay's stored mail.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_support.h"
#include "program_script.h"
#include "qt/program.h"
#include "support/child_process.h"
#include "support/program_session.h"
#include "support/relay_fixture.h"

namespace vusk::shell {
namespace {

using testing::control;

QString utf8(const char* text) { return QString::fromUtf8(text); }

class ArchiveQuestionWindowTest : public ::testing::Test {
 protected:
  ArchiveQuestionWindowTest() {
    settings.port = relay.port();
    settings.tls = {mail::TlsMode::starttls, relay.caFile().string()};
    settings.mailbox = relay.user();
    settings.password = relay.password();
    // A ZIP without encryption, made by Python's zipfile.
    plainZip = QDir(programDir.path()).filePath(QStringLiteral("plain.zip"));
    const auto made = vusk::test::runProgram(
        {vusk::test::pythonExecutable(), "-c",
         "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr('sample.exe', b'MZ' + bytes(3000))",
         plainZip.toStdString()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    sample = testing::makeSampleIn(QDir(programDir.path()));
  }

  bool waitUntilConnected(Program& program) {
    return QTest::qWaitFor(
        [&] { return program.window().connectionIndicator().text() == utf8("成功连接vusk样本提交体系"); }, 10000);
  }

  vusk::test::TestRelay relay;
  QTemporaryDir programDir;
  settings::Settings settings = test::programSettings();
  QString plainZip;
  QString sample;
};

TEST_F(ArchiveQuestionWindowTest, PackByAClickSendsTheEncryptedZip) {
  Program program(settings, programDir.path());
  QString title, text, status, path, resultText;
  std::vector<QString> buttons;
  QMessageBox::Icon icon = QMessageBox::Warning;
  bool windowBlocked = false;
  const int exitCode = testing::runProgramWith(program, [&] {
    ASSERT_TRUE(waitUntilConnected(program));
    MainWindow& window = program.window();
    QTest::mouseClick(&window.vendorBox(1), Qt::LeftButton, {}, QPoint(6, 14));
    testing::chooseFileWhenAsked(window, plainZip, testing::answerQuestion("加密打包", [&](QMessageBox& box) {
                                   title = box.windowTitle();
                                   text = box.text();
                                   icon = box.icon();
                                   for (QAbstractButton* button : box.buttons()) buttons.push_back(button->text());
                                   windowBlocked = QApplication::activeModalWidget() == &box;
                                 }));
    control<QPushButton>(window, "按钮1")->click();
    status = window.statusLabel().text();
    path = window.pathLabel().text();
    window.replyAddressEdit().setText(QStringLiteral("me@example.test"));
    control<QPushButton>(window, "按钮2")->click();
    QMessageBox* result = testing::waitForMessageBox(20000);
    ASSERT_NE(result, nullptr);
    resultText = result->text();
    result->button(QMessageBox::Ok)->click();
    window.close();
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(title, utf8("信息："));
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons.size(), 3u);
  EXPECT_TRUE(text.startsWith(utf8("该压缩包没有加密。"))) << text.toStdString();
  EXPECT_TRUE(windowBlocked) << "the question is modal";
  EXPECT_EQ(status, utf8("通过验证，将加密打包后发送"));
  EXPECT_EQ(QDir::toNativeSeparators(path), QDir::toNativeSeparators(plainZip)) << "the original's path is shown";
  EXPECT_EQ(resultText, utf8("发送成功"));
  const auto messages = relay.messages();
  ASSERT_EQ(messages.size(), 1u) << relay.output();
  EXPECT_EQ(vusk::test::runProgram({vusk::test::pythonExecutable(), VUSK_CHECK_PACKED_ZIP_SCRIPT, "--eml",
                                    messages[0].emlFile.string(), "--password", "qelmo", "--original",
                                    plainZip.toStdString(), "--name", "plain.zip"})
                .output,
            "ok\n");
}

// As it is takes the file; Choose again and Esc open the dialog again,
// where the encrypted sample is then taken without a question.
TEST_F(ArchiveQuestionWindowTest, EachAnswerByTheUser) {
  struct Case {
    const char* name;
    const char* button;  // nullptr: Esc
    bool dialogAgain;
    const char* status;
  };
  const Case cases[] = {
      {"as it is", "按原样发送", false, "未经验证，将按原样发送"},
      {"choose again", "重新选择", true, "通过验证"},
      {"Esc", nullptr, true, "通过验证"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(settings, programDir.path());
    QString status, path;
    bool dialogShownAgain = false;
    const int exitCode = testing::runProgramWith(program, [&] {
      MainWindow& window = program.window();
      // The dialog again: the encrypted sample, taken without a question.
      const std::function<void()> chooseAgain = [&] {
        QFileDialog& dialog = window.fileDialog().dialog();
        testing::whenTrue([&dialog] { return dialog.isVisible(); },
                          [&] {
                            dialogShownAgain = true;
                            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(sample);
                            static_cast<QDialog&>(dialog).accept();
                          });
      };
      testing::chooseFileWhenAsked(
          window, plainZip,
          testing::answerQuestion(c.button, {}, c.dialogAgain ? chooseAgain : std::function<void()>()));
      control<QPushButton>(window, "按钮1")->click();
      status = window.statusLabel().text();
      path = window.pathLabel().text();
      window.close();
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(dialogShownAgain, c.dialogAgain);
    EXPECT_EQ(status, utf8(c.status));
    EXPECT_EQ(QDir::toNativeSeparators(path), QDir::toNativeSeparators(c.dialogAgain ? sample : plainZip));
  }
}

}  // namespace
}  // namespace vusk::shell
