#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

#include "workflow/report.h"

namespace vusk::shell {

// The program's message box: the described title, no icon, no owner window, OK
// alone or OK and Cancel. Esc and the close box give Cancel when there is
// one. The text is shown as plain text: it may carry a mail server's words.
std::unique_ptr<QMessageBox> makeProgramMessageBox(const QString& text, bool withCancel);

// Browse's question about a file that is not an archive the archive
// password opens: the same box with the described answers as buttons, the
// first the default; Esc and the close box answer as described.
std::unique_ptr<QMessageBox> makeArchiveQuestionBox(const QString& text);

// The answer of the question box `box` after it was shown.
workflow::ArchiveAnswer archiveAnswerOf(const QMessageBox& box);

// True when the box's result is the OK answer.
bool answeredOk(int messageBoxResult);

}  // namespace vusk::shell
