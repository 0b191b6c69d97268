#include "qt/program_settings.h"

#include <QFile>
#include <QMessageBox>

#include <filesystem>
#include <string>

#include "qt/message_box.h"
#include "qt/text_codec.h"
#include "window/window_description.h"

namespace vusk::shell {

namespace {

std::filesystem::path toFilesystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void reportFault(const QString& text) { makeProgramMessageBox(text, false)->exec(); }

QString text(std::string_view gbk) { return fromGb18030(std::string(gbk)); }

}  // namespace

std::optional<settings::Settings> loadProgramSettings(const std::optional<QString>& configFile, const QString& programDir) {
  std::optional<std::filesystem::path> explicitFile;
  if (configFile) explicitFile = toFilesystemPath(*configFile);
  const std::optional<std::filesystem::path> file = settings::findSettingsFile(explicitFile, toFilesystemPath(programDir));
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
