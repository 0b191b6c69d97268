#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <filesystem>
#include <optional>

#include "platform/working_directory.h"

#include "qt/app_icon.h"
#include "qt/program.h"
#include "qt/program_settings.h"

namespace {

// The process ends with this code when the settings cannot be used.
constexpr int kSettingsFault = 2;

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vusk"));
  QApplication::setWindowIcon(vusk::shell::applicationIcon());

  QCommandLineParser commandLine;
  commandLine.setApplicationDescription(QStringLiteral("Submits one file to antivirus vendors by mail."));
  commandLine.addHelpOption();
  const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Read the settings from FILE."),
                                        QStringLiteral("FILE"));
  commandLine.addOption(configOption);
  commandLine.process(application);

  // The program works in its own folder; a settings file named relative to
  // the folder it was started in keeps naming that file.
  const QString programDir = QCoreApplication::applicationDirPath();
  std::optional<std::filesystem::path> namedFile;
  if (commandLine.isSet(configOption)) namedFile = QFile::encodeName(commandLine.value(configOption)).toStdString();
  namedFile = vusk::platform::enterProgramDirectory(QFile::encodeName(programDir).toStdString(), namedFile);
  std::optional<QString> configFile;
  if (namedFile) configFile = QFile::decodeName(namedFile->c_str());

  const std::optional<vusk::settings::Settings> settings = vusk::shell::loadProgramSettings(configFile, programDir);
  if (!settings) return kSettingsFault;

  vusk::shell::Program program(*settings, programDir);
  return program.run();
}
