#include "qt/program.h"

#include <QApplication>
#include <QFile>

namespace vusk::shell {

Program::Program(const settings::Settings& settings, const QString& programDir)
    : workflow_(bridge_, connection_, {settings.mailbox, settings.vendorMailboxes}),
      startup_(bridge_, connection_, settings, QFile::encodeName(programDir).toStdString(),
               [this] { workflow_.waitForWorkers(); }) {
  QObject::connect(&window_, &MainWindow::vendorClicked, &window_, [this](int row) { workflow_.toggleVendor(row); });
  QObject::connect(&window_, &MainWindow::selectAllClicked, &window_, [this] { workflow_.selectAllVendors(); });
  QObject::connect(&window_, &MainWindow::browseClicked, &window_, [this] { workflow_.browseForFile(); });
  QObject::connect(&window_, &MainWindow::sendClicked, &window_, [this] { workflow_.sendSubmission(); });
  QObject::connect(&window_, &MainWindow::copyClicked, &window_, [this] { workflow_.copyPassword(); });
  window_.setCloseQuery([this] { return startup_.queryClose(); });
  connection_.setProgressCallback(
      [this](std::uint64_t written, std::uint64_t total) { bridge_.showSendProgress(written, total); });
  QObject::connect(&window_, &MainWindow::closed, &window_, [] { QCoreApplication::exit(0); });
}

int Program::run() {
  // A worker's message box is a window of its own; closing the main window
  // ends the program all the same, so the loop ends only when told.
  QApplication::setQuitOnLastWindowClosed(false);
  startup_.startConnecting();
  window_.show();
  const int exitCode = QApplication::exec();
  window_.hide();
  startup_.shutDown();
  return exitCode;
}

}  // namespace vusk::shell
