#include "qt/program.h"

#include <QApplication>
#include <QFile>

namespace vusk::shell {

Program::Program(const settings::Settings& settings, const QString& programDir)
    : session_(bridge_, settings, QFile::encodeName(programDir).toStdString()) {
  QObject::connect(&window_, &MainWindow::vendorClicked, &window_, [this](int row) { session_.toggleVendor(row); });
  QObject::connect(&window_, &MainWindow::selectAllClicked, &window_, [this] { session_.selectAllVendors(); });
  QObject::connect(&window_, &MainWindow::kindChanged, &window_, [this] { session_.kindChanged(); });
  QObject::connect(&window_, &MainWindow::vendorPortalRequested, &window_,
                   [this](int row) { session_.openVendorPortal(row); });
  QObject::connect(&window_, &MainWindow::browseClicked, &window_, [this] { session_.browseForFile(); });
  QObject::connect(&window_, &MainWindow::sendClicked, &window_, [this] { session_.sendSubmission(); });
  QObject::connect(&window_, &MainWindow::copyClicked, &window_, [this] { session_.copyPassword(); });
  window_.setCloseQuery([this] { return session_.queryClose(); });
  QObject::connect(&window_, &MainWindow::closed, &window_, [] { QCoreApplication::exit(0); });
}

int Program::run() {
  // A worker's message box is a window of its own; closing the main window
  // ends the program all the same, so the loop ends only when told.
  QApplication::setQuitOnLastWindowClosed(false);
  session_.startConnecting();
  window_.show();
  const int exitCode = QApplication::exec();
  window_.hide();
  session_.shutDown();
  return exitCode;
}

}  // namespace vusk::shell
