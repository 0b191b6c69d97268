#include "qt/program.h"

#include <QApplication>
#include <QFile>

#include "qt/setup_bridge.h"
#include "qt/setup_dialog.h"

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

Program::Program(const settings::Settings& settings, const QString& programDir, SetupPlace setupPlace)
    : settings_(settings),
      setupPlace_(std::move(setupPlace)),
      session_(bridge_, settings, QFile::encodeName(programDir).toStdString()) {
  bindToSession(window_, bridge_, session_);
  QObject::connect(&window_, &MainWindow::closed, &window_, [] { QCoreApplication::exit(0); });
  QObject::connect(&window_, &MainWindow::setupRequested, &window_, [this] { openSetup(); });
}

Program::~Program() { closeSetup(); }

int Program::run() {
  // A worker's message box and each results list are windows of their
  // own; closing the main window ends the program all the same, so the
  // loop ends only when told.
  QApplication::setQuitOnLastWindowClosed(false);
  session_.startConnecting();
  window_.show();
  const int exitCode = QApplication::exec();
  // A set-up still open is given up before the session goes.
  closeSetup();
  window_.hide();
  // Its closing takes the bridge's results lists with the window.
  session_.shutDown();
  return exitCode;
}

SetupDialog* Program::setupDialog() const {
  return setupDialog_ && setupDialog_->isVisible() ? setupDialog_.get() : nullptr;
}

void Program::openSetup() {
  if (!setupPlace_.options) return;
  if (SetupDialog* open = setupDialog()) {
    open->activateWindow();
    open->raise();
    return;
  }
  // The last one has ended: it goes before a new one comes.
  closeSetup();
  setupDialog_ = std::make_unique<SetupDialog>(&window_);
  setupBridge_ = std::make_unique<SetupBridge>(*setupDialog_, *setupPlace_.options);
  QObject::connect(setupBridge_.get(), &SetupBridge::ended, &window_, [this](bool saved) {
    if (!saved) return;
    // The new account is logged in to by a new session: this one ends as
    // at a close of the window, and the program starts again.
    settingsForNextRun_ = setupBridge_->savedSettings();
    if (settingsForNextRun_) window_.close();
  });
  setupBridge_->showAccount(settings_);
  setupBridge_->start();
  // Over the window, which takes no input while it is open.
  setupDialog_->open();
}

void Program::closeSetup() {
  setupBridge_.reset();
  setupDialog_.reset();
}

int runProgram(settings::Settings settings, const QString& programDir, const SetupPlace& setupPlace) {
  for (;;) {
    std::optional<settings::Settings> next;
    int exitCode = 0;
    {
      Program program(settings, programDir, setupPlace);
      exitCode = program.run();
      next = program.settingsForNextRun();
    }
    if (!next) return exitCode;
    settings = std::move(*next);
  }
}

}  // namespace vusk::shell
