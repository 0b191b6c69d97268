#include <unistd.h>

#include "cli/console.h"

namespace vusk::cli {

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

void prepareConsole() {}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::string_view userSettingsPlace() { return "$XDG_CONFIG_HOME/vusk/vusk.conf"; }

}  // namespace vusk::cli
