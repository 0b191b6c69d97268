#include "qt/archive_file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <string>

#include "qt/text_codec.h"
#include "window/window_description.h"

namespace vusk::shell {

namespace {

// Qt reads a filter as "description (patterns)", the patterns in the last
// parentheses, and with HideNameFilterDetails shows only the description.
// The descriptions carry parentheses of their own, so each filter repeats
// its pattern in a pair of its own after the description.
QStringList nameFilters() {
  QStringList filters;
  for (const window::FileType& type : window::fileDialogTypes())
    filters << QStringLiteral("%1 (%2)").arg(fromGb18030(std::string(type.description)),
                                            fromGb18030(std::string(type.pattern)));
  return filters;
}

// Qt's own dialog records where its user went (the last folder, the recent
// ones) in the user's settings when it goes, and reads them back next time.
// The program keeps nothing between runs, and those folders tell where
// samples came from: the user-scope settings of this process go to a folder
// of its own, removed when it ends. Within a run the dialog, which lives as
// long as the window, still opens where it was left.
void keepDialogStateForThisRunOnly() {
  static QTemporaryDir runSettings;
  static const bool redirected = [] {
    // Without a folder of its own, a path that cannot be written: nothing
    // is kept then either.
    const QString path = runSettings.isValid() ? runSettings.path() : QStringLiteral("/nonexistent/vusk-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    return true;
  }();
  static_cast<void>(redirected);
}

}  // namespace

ArchiveFileDialog::ArchiveFileDialog(QWidget& window)
    : dialog_((keepDialogStateForThisRunOnly(), new QFileDialog(&window))) {
  dialog_->setObjectName(QString::fromUtf8(window::kFileDialogName.data(), static_cast<qsizetype>(window::kFileDialogName.size())));
  dialog_->setAcceptMode(QFileDialog::AcceptOpen);
  dialog_->setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog shows the descriptions as given; a desktop's native
  // dialog cuts them at the first parenthesis.
  dialog_->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog_->setNameFilters(nameFilters());
  dialog_->selectNameFilter(dialog_->nameFilters().first());
  // Modal to the main window only, so a worker's message box stays usable.
  dialog_->setWindowModality(Qt::WindowModal);
}

QString ArchiveFileDialog::run() {
  if (!fileName_.isEmpty()) dialog_->selectFile(fileName_);
  if (dialog_->exec() == QDialog::Accepted) {
    const QStringList chosen = dialog_->selectedFiles();
    if (!chosen.isEmpty()) fileName_ = QDir::toNativeSeparators(chosen.first());
  }
  return fileName_;
}

}  // namespace vusk::shell
