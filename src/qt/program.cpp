#include "qt/program.h"

#include <QApplication>
#include <QFile>

namespace vusk::shell {

void bindToSession(MainWindow& window, WindowBridge& bridge, workflow::Session& session) {
  QObject::connect(&window, &MainWindow::vendorClicked, &window, [&session](int row) { session.toggleVendor(row); });
  QObject::connect(&window, &MainWindow::selectAllClicked, &window, [&session] { session.selectAllVendors(); });
  QObject::connect(&window, &MainWindow::kindChanged, &window, [&session] { session.kindChanged(); });
  QObject::connect(&window, &MainWindow::vendorPortalRequested, &window,
                   [&session](int row) { session.openVendorPortal(row); });
  QObject::connect(&window, &MainWindow::browseClicked, &window, [&session] { session.browseForFile(); });
  QObject::connect(&window, &MainWindow::sendClicked, &window, [&session] { session.sendSubmission(); });
  QObject::connect(&window, &MainWindow::copyClicked, &window, [&session] { session.copyPassword(); });
  QObject::connect(&bridge, &WindowBridge::resultsListClosed, &window,
                   [&session](int listId) { session.resultsListClosed(listId); });
  window.setCloseQuery([&session] { return session.queryClose(); });
}

Program::Program(const settings::Settings& settings, const QString& programDir)
    : session_(bridge_, settings, QFile::encodeName(programDir).toStdString()) {
  bindToSession(window_, bridge_, session_);
  QObject::connect(&window_, &MainWindow::closed, &window_, [] { QCoreApplication::exit(0); });
}

int Program::run() {
  // A worker's message box and each results list are windows of their
  // own; closing the main window ends the program all the same, so the
  // loop ends only when told.
  QApplication::setQuitOnLastWindowClosed(false);
  session_.startConnecting();
  window_.show();
  const int exitCode = QApplication::exec();
  window_.hide();
  // Its closing takes the bridge's results lists with the window.
  session_.shutDown();
  return exitCode;
}

}  // namespace vusk::shell
