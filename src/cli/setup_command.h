#pragma once

#include "cli/send_options.h"

namespace vusk::cli {

// vusk-send --setup: the account set-up on the terminal, through the same
// workflow::AccountSetup the windows' dialogs drive. Returns the exit
// status: 0 set up, 1 the log-in failed or nothing could be saved, 2 bad
// answers or arguments.
int runSetup(const SendOptions& options);

}  // namespace vusk::cli
