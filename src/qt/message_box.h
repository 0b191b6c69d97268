#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace vusk::shell {

// The program's message box: the described title, no icon, no owner window, OK
// alone or OK and Cancel. Esc and the close box give Cancel when there is
// one. The text is shown as plain text: it may carry a mail server's words.
std::unique_ptr<QMessageBox> makeProgramMessageBox(const QString& text, bool withCancel);

// True when the box's result is the OK answer.
bool answeredOk(int messageBoxResult);

}  // namespace vusk::shell
