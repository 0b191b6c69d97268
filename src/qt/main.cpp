#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/working_directory.h"

#include "qt/app_icon.h"
#include "qt/message_box.h"
#include "qt/program.h"
#include "qt/program_settings.h"
#include "qt/text_codec.h"
#include "setup/provider_table.h"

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
  const QCommandLineOption providersOption(
      QStringLiteral("providers"),
      QStringLiteral("Offer the mail servers of the provider table FILE in the account set-up, before the built-in table."),
      QStringLiteral("FILE"));
  commandLine.addOption(providersOption);
  commandLine.process(application);

  // Read before the program enters its own folder: a file named relative
  // to the folder it was started in.
  std::shared_ptr<const vusk::setup::ProviderTable> deployerTable;
  if (commandLine.isSet(providersOption)) {
    std::string error;
    std::optional<vusk::setup::ProviderTable> table =
        vusk::setup::ProviderTable::load(QFile::encodeName(commandLine.value(providersOption)).toStdString(), error);
    if (!table) {
      vusk::shell::makeProgramMessageBox(vusk::shell::fromNativePath(error), false)->exec();
      return kSettingsFault;
    }
    deployerTable = std::make_shared<const vusk::setup::ProviderTable>(std::move(*table));
  }

  // The program works in its own folder; a settings file named relative to
  // the folder it was started in keeps naming that file.
  const QString programDir = QCoreApplication::applicationDirPath();
  std::optional<std::filesystem::path> namedFile;
  if (commandLine.isSet(configOption)) namedFile = QFile::encodeName(commandLine.value(configOption)).toStdString();
  namedFile = vusk::platform::enterProgramDirectory(QFile::encodeName(programDir).toStdString(), namedFile);
  std::optional<QString> configFile;
  if (namedFile) configFile = QFile::decodeName(namedFile->c_str());

  const vusk::shell::SetupPlace setupPlace = vusk::shell::setupPlaceFor(configFile, programDir, deployerTable);
  const std::optional<vusk::settings::Settings> settings =
      vusk::shell::loadProgramSettings(configFile, programDir, setupPlace);
  if (!settings) return kSettingsFault;

  return vusk::shell::runProgram(*settings, programDir, setupPlace);
}
