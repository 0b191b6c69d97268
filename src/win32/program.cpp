#include "win32/program.h"

#include <utility>

namespace vusk::win32 {

Program::Program(const settings::Settings& settings, const std::filesystem::path& programDir)
    : Program(settings, programDir, [](WindowBridge& bridge) -> workflow::WindowPort& { return bridge; }) {}

Program::Program(const settings::Settings& settings, const std::filesystem::path& programDir,
                 const PortInFront& portInFront)
    : session_(portInFront(bridge_), settings, programDir) {
  MainWindow::Handlers handlers;
  handlers.vendorClicked = [this](int row) { session_.toggleVendor(row); };
  handlers.selectAllClicked = [this] { session_.selectAllVendors(); };
  handlers.kindChanged = [this] { session_.kindChanged(); };
  handlers.vendorPortalChosen = [this](int row) { session_.openVendorPortal(row); };
  handlers.browseClicked = [this] { session_.browseForFile(); };
  handlers.sendClicked = [this] { session_.sendSubmission(); };
  handlers.copyClicked = [this] { session_.copyPassword(); };
  handlers.closeQuery = [this] { return session_.queryClose(); };
  handlers.closed = [] { PostQuitMessage(0); };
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
