#include "qt/message_box.h"

namespace vusk::shell {

std::unique_ptr<QMessageBox> makeProgramMessageBox(const QString& text, bool withCancel) {
  auto box = std::make_unique<QMessageBox>();
  box->setWindowTitle(QStringLiteral("信息："));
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
