#include "qt/message_box.h"

#include <QPushButton>
#include <QVariant>
#include <string>

#include "qt/text_codec.h"
#include "window/window_description.h"

namespace vusk::shell {

std::unique_ptr<QMessageBox> makeProgramMessageBox(const QString& text, bool withCancel) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(fromGb18030(std::string(window::messageBoxTitle())));
  box->setIcon(QMessageBox::NoIcon);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setStandardButtons(withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box;
}

namespace {
// The answer a question box's button stands for, kept on the button.
const char* const kAnswerProperty = "vuskArchiveAnswer";
}  // namespace

std::unique_ptr<QMessageBox> makeArchiveQuestionBox(const QString& text) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(fromGb18030(std::string(window::messageBoxTitle())));
  box->setIcon(QMessageBox::NoIcon);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  for (const window::QuestionButton& described : window::archiveQuestionButtons()) {
    // ActionRole keeps the buttons in the described order on every style.
    QPushButton* button = box->addButton(fromGb18030(std::string(described.caption)), QMessageBox::ActionRole);
    button->setProperty(kAnswerProperty, static_cast<int>(described.answer));
    if (!box->defaultButton()) box->setDefaultButton(button);
    if (described.answer == window::kArchiveQuestionEscapeAnswer) box->setEscapeButton(button);
  }
  return box;
}

workflow::ArchiveAnswer archiveAnswerOf(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return window::kArchiveQuestionEscapeAnswer;
  const QVariant answer = clicked->property(kAnswerProperty);
  return answer.isValid() ? static_cast<workflow::ArchiveAnswer>(answer.toInt()) : window::kArchiveQuestionEscapeAnswer;
}

bool answeredOk(int messageBoxResult) { return messageBoxResult == QMessageBox::Ok; }

}  // namespace vusk::shell
