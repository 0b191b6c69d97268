#include "qt/program_settings.h"

#include <QFile>
#include <QMessageBox>

#include <filesystem>
#include <string>
#include <system_error>

#include "qt/message_box.h"
#include "qt/setup_bridge.h"
#include "qt/setup_dialog.h"
#include "qt/text_codec.h"
#include "window/window_description.h"

namespace vusk::shell {

namespace {

std::filesystem::path toFilesystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void reportFault(const QString& text) { makeProgramMessageBox(text, false)->exec(); }

QString text(std::string_view gbk) { return fromGb18030(std::string(gbk)); }

std::optional<std::filesystem::path> explicitFileOf(const std::optional<QString>& configFile) {
  if (!configFile) return std::nullopt;
  return toFilesystemPath(*configFile);
}

// No settings file at all, as opposed to one that cannot be used: nothing
// (not even a broken link) where the settings would be read from.
bool isAbsent(const std::optional<std::filesystem::path>& file) {
  if (!file) return true;
  std::error_code error;
  return std::filesystem::symlink_status(*file, error).type() == std::filesystem::file_type::not_found;
}

}  // namespace

SetupPlace setupPlaceFor(const std::optional<QString>& configFile, const QString& programDir,
                         std::shared_ptr<const setup::ProviderTable> deployerTable) {
  SetupPlace place;
  place.options =
      workflow::accountSetupOptionsFor(explicitFileOf(configFile), toFilesystemPath(programDir), deployerTable.get());
  place.deployerTable = std::move(deployerTable);
  return place;
}

std::optional<settings::Settings> runFirstSetup(const SetupPlace& setupPlace) {
  SetupDialog dialog;
  // Declared after the dialog: it goes first, its worker joined.
  SetupBridge bridge(dialog, setupPlace.options.value_or(workflow::AccountSetupOptions{}));
  bridge.start();
  dialog.exec();
  return bridge.savedSettings();
}

std::optional<settings::Settings> loadProgramSettings(const std::optional<QString>& configFile,
                                                      const QString& programDir, const SetupPlace& setupPlace) {
  const std::optional<std::filesystem::path> file =
      settings::findSettingsFile(explicitFileOf(configFile), toFilesystemPath(programDir));
  // The first run: the user sets the account up, and the program goes on
  // with what the set-up wrote. A file that names no account yet (the
  // deployer's OAuth 2.0 client alone) is set up as well.
  if (setupPlace.options && (isAbsent(file) || settings::awaitsAccount(*file))) return runFirstSetup(setupPlace);
  if (!file) {
    const window::SettingsFaultTexts& fault = window::settingsFaultTexts();
    reportFault(text(fault.missingBeforePlace) + QStringLiteral("~/.config/vusk/") + text(fault.missingAfterPlace));
    return std::nullopt;
  }
  std::string error;
  std::optional<settings::Settings> settings = settings::loadSettingsFile(*file, error);
  if (!settings) reportFault(text(window::settingsFaultTexts().unusable) + QString::fromStdString(error));
  return settings;
}

}  // namespace vusk::shell
