#include "qt/program_settings.h"

#include <QFile>
#include <QMessageBox>

#include <filesystem>
#include <string>

#include "qt/message_box.h"

namespace vusk::shell {

namespace {

std::filesystem::path toFilesystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void reportFault(const QString& text) { makeProgramMessageBox(text, false)->exec(); }

}  // namespace

std::optional<settings::Settings> loadProgramSettings(const std::optional<QString>& configFile, const QString& programDir) {
  std::optional<std::filesystem::path> explicitFile;
  if (configFile) explicitFile = toFilesystemPath(*configFile);
  const std::optional<std::filesystem::path> file = settings::findSettingsFile(explicitFile, toFilesystemPath(programDir));
  if (!file) {
    reportFault(QStringLiteral("找不到设置文件 vusk.conf：请放在程序目录或 ~/.config/vusk/ 中，或用 --config 指定。"));
    return std::nullopt;
  }
  std::string error;
  std::optional<settings::Settings> settings = settings::loadSettingsFile(*file, error);
  if (!settings) reportFault(QStringLiteral("设置文件无法使用：\n") + QString::fromStdString(error));
  return settings;
}

}  // namespace vusk::shell
