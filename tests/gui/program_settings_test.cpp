// Settings that cannot be used stop the program with a message that names
// the file and the fault.
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

#include "gui_test_support.h"
#include "qt/program_settings.h"

namespace vusk::shell {
namespace {

using settings::Settings;

class ProgramSettingsTest : public ::testing::Test {
 protected:
  // A copy of the example settings that ship with the program.
  QString writeSettings(std::filesystem::perms mode) {
    const std::filesystem::path file = folder.filePath(QStringLiteral("vusk.conf")).toStdString();
    std::filesystem::copy_file(VUSK_EXAMPLE_SETTINGS, file);
    std::filesystem::permissions(file, mode);
    return QString::fromStdString(file.string());
  }

  // Loads with --config `file`; the text of the message box shown, if any.
  std::optional<Settings> load(const QString& file, QString& shown) {
    // Fires only inside the box's own event loop, if a box comes up.
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (QMessageBox* box = testing::waitForMessageBox(2000)) {
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    answer.start(0);
    return loadProgramSettings(file, folder.path(), SetupPlace{});
  }

  QTemporaryDir folder;
};

TEST_F(ProgramSettingsTest, MissingFileIsNamedInTheMessageWhereNoSetUpCanWriteOne) {
  const QString missing = folder.filePath(QStringLiteral("nowhere.conf"));
  QString shown;
  EXPECT_FALSE(load(missing, shown));
  EXPECT_TRUE(shown.contains(missing)) << shown.toStdString();
}

TEST_F(ProgramSettingsTest, FileOthersCanReadIsRefusedWithoutShowingThePassword) {
  const QString file = writeSettings(std::filesystem::perms(0644));
  QString shown;
  EXPECT_FALSE(load(file, shown));
  EXPECT_TRUE(shown.contains(file)) << shown.toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("kodr-postcard7")));
}

TEST_F(ProgramSettingsTest, UsableFileLoadsWithoutAMessage) {
  const QString file = writeSettings(std::filesystem::perms(0600));
  QString shown;
  const std::optional<Settings> settings = load(file, shown);
  ASSERT_TRUE(settings) << shown.toStdString();
  EXPECT_EQ(settings->vendorOverrides.sample[0], "");
  EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
}

}  // namespace
}  // namespace vusk::shell
