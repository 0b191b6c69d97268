#include <QApplication>
#include <QCommandLineParser>

#include <optional>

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

  std::optional<QString> configFile;
  if (commandLine.isSet(configOption)) configFile = commandLine.value(configOption);
  const std::optional<vusk::settings::Settings> settings =
      vusk::shell::loadProgramSettings(configFile, QCoreApplication::applicationDirPath());
  if (!settings) return kSettingsFault;

  vusk::shell::Program program(*settings, QCoreApplication::applicationDirPath());
  return program.run();
}
