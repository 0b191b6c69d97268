#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace vusk::shell {

// The window's open-file dialog, 通用对话框1: one existing file, offered as
// ZIP, RAR or 7Z archive. It keeps its file name between uses, as the name
// field's starting text: empty until the first confirmed choice, then the
// path confirmed last; Cancel leaves it as it was.
class ArchiveFileDialog {
 public:
  // The dialog becomes a child of `window`, which owns it.
  explicit ArchiveFileDialog(QWidget& window);

  // Shows the dialog modally to the window; the file name afterwards.
  QString run();

  QString fileName() const { return fileName_; }
  QFileDialog& dialog() const { return *dialog_; }

 private:
  QFileDialog* dialog_;  // owned by the window
  QString fileName_;
};

}  // namespace vusk::shell
