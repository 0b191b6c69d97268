#include "win32/program.h"

#include <utility>

#include "win32/setup_dialog.h"

namespace vusk::win32 {

Program::Program(const settings::Settings& settings, const std::filesystem::path& programDir)
    : Program(settings, programDir, [](WindowBridge& bridge) -> workflow::WindowPort& { return bridge; }) {}

Program::Program(const settings::Settings& settings, const std::filesystem::path& programDir,
                 const PortInFront& portInFront)
    : settings_(settings), session_(portInFront(bridge_), settings, programDir) {
  MainWindow::Handlers handlers;
  handlers.vendorClicked = [this](int row) { session_.toggleVendor(row); };
  handlers.selectAllClicked = [this] { session_.selectAllVendors(); };
  handlers.kindChanged = [this] { session_.kindChanged(); };
  handlers.vendorPortalChosen = [this](int row) { session_.openVendorPortal(row); };
  handlers.browseClicked = [this] { session_.browseForFile(); };
  handlers.sendClicked = [this] { session_.sendSubmission(); };
  handlers.copyClicked = [this] { session_.copyPassword(); };
  handlers.closeQuery = [this] { return session_.queryClose(); };
  handlers.accountSetupChosen = [this] { runAccountSetup(); };
  handlers.closed = [this] {
    closing_ = true;
    PostQuitMessage(0);
  };
  // The end of a close, done before the system may end the process; the
  // loop then ends as after a close.
  handlers.sessionEnded = [this] {
    finish();
    PostQuitMessage(0);
  };
  window_.setHandlers(std::move(handlers));
  bridge_.resultsLists().setClosedHandler([this](int listId) { session_.resultsListClosed(listId); });
}

int Program::run() {
  session_.startConnecting();
  window_.show();
  const int exitCode = runMessageLoop(window_);
  finish();
  return exitCode;
}

void Program::finish() {
  if (std::exchange(finished_, true)) return;
  // The lists go with the main window; the session's end stops their watches.
  bridge_.resultsLists().closeAll();
  window_.hide();
  session_.shutDown();
}

void Program::runAccountSetup() {
  if (!setupOptions_ || closing_) return;
  std::optional<settings::Settings> written;
  {
    SetupDialog dialog(*setupOptions_, window_.handle(), &settings_, window_.scale());
    written = dialog.run();
  }
  if (!written) return;
  // The simplest sound way to the new account: this session ends as at a
  // close (its log-in, watches and lists go), and a new one starts with the
  // settings just written.
  restartWith_ = std::move(written);
  window_.requestClose();
  if (!closing_) restartWith_.reset();  // kept open: the next start reads them
}

int runMessageLoop(MainWindow& window) {
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    if (window.handleKeyboard(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace vusk::win32
