#include "qt/message_box.h"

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

bool answeredOk(int messageBoxResult) { return messageBoxResult == QMessageBox::Ok; }

}  // namespace vusk::shell
