#include "workflow/session.h"

#include <utility>

namespace vusk::workflow {

Session::Session(WindowPort& window, const settings::Settings& settings, std::filesystem::path programDir)
    : workflow_(window, connection_, WorkflowSettings::of(settings)),
      startup_(window, connection_, settings, std::move(programDir), [this] {
        // A worker watching the mailbox would hold the close up for minutes.
        workflow_.stopWatches();
        workflow_.waitForWorkers();
      }) {
  connection_.setProgressCallback([&window](std::uint64_t written, std::uint64_t total) {
    window.showSendProgress({written, total});
  });
}

}  // namespace vusk::workflow
