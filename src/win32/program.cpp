#include "win32/program.h"

#include <utility>

namespace vusk::win32 {

Program::Program(const settings::Settings& settings, const std::filesystem::path& programDir)
    : workflow_(bridge_, connection_, {settings.mailbox, settings.vendorMailboxes}),
      startup_(bridge_, connection_, settings, programDir, [this] { workflow_.waitForWorkers(); }) {
  MainWindow::Handlers handlers;
  handlers.vendorClicked = [this](int row) { workflow_.toggleVendor(row); };
  handlers.selectAllClicked = [this] { workflow_.selectAllVendors(); };
  handlers.browseClicked = [this] { workflow_.browseForFile(); };
  handlers.sendClicked = [this] { workflow_.sendSubmission(); };
  handlers.copyClicked = [this] { workflow_.copyPassword(); };
  handlers.closeQuery = [this] { return startup_.queryClose(); };
  handlers.closed = [] { PostQuitMessage(0); };
  // The end of a close, done before the system may end the process; the
  // loop then ends as after a close.
  handlers.sessionEnded = [this] {
    finish();
    PostQuitMessage(0);
  };
  window_.setHandlers(std::move(handlers));
  connection_.setProgressCallback(
      [this](std::uint64_t written, std::uint64_t total) { bridge_.showSendProgress(written, total); });
}

int Program::run() {
  startup_.startConnecting();
  window_.show();
  const int exitCode = runMessageLoop(window_);
  finish();
  return exitCode;
}

void Program::finish() {
  if (std::exchange(finished_, true)) return;
  window_.hide();
  startup_.shutDown();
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
