#pragma once

#include <QString>

#include <optional>

#include "qt/program.h"
#include "settings/settings.h"

namespace vusk::shell {

// Where the account set-up of this run writes (`configFile` from
// --config, else the settings file the program would read, else the
// user's own; workflow::accountSetupOptionsFor), with the deployer's
// provider rows; no options when not even the user's own can be named.
SetupPlace setupPlaceFor(const std::optional<QString>& configFile, const QString& programDir,
                         std::shared_ptr<const setup::ProviderTable> deployerTable);

// Finds and reads the settings for this run (`configFile` from --config,
// else beside the program, else the user's configuration folder). When
// there is no settings file, the account set-up dialog asks for the
// account and writes one (`setupPlace`), and its settings are this run's;
// a cancelled set-up gives nothing. Without a place to write one, a missing
// file is a fault like the others. A fault is shown in the program's
// message box, naming the file and what is wrong with it, and gives
// nothing: the program then ends without connecting.
std::optional<settings::Settings> loadProgramSettings(const std::optional<QString>& configFile,
                                                      const QString& programDir, const SetupPlace& setupPlace);

// The set-up dialog on its own, before any window (window's thread): the
// settings it saved, or nothing after Cancel.
std::optional<settings::Settings> runFirstSetup(const SetupPlace& setupPlace);

}  // namespace vusk::shell
