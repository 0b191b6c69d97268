#pragma once

// What the tests of the whole program do as the user: run it with a script
// playing inside its event loop, and answer its file dialog.

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "qt/main_window.h"
#include "qt/program.h"

namespace vusk::shell::testing {

// Runs `program` with `script` playing inside its event loop; a program
// still running after `limit` is closed so the test cannot hang. The
// program's exit code.
inline int runProgramWith(Program& program, std::function<void()> script,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QTimer::singleShot(0, &program.window(), std::move(script));
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &program.window(), [&] {
    ADD_FAILURE() << "the program was still running after " << limit.count() << " ms";
    QCoreApplication::exit(99);
  });
  watchdog.start(limit);
  return program.run();
}

// Answers the window's file dialog, once it shows, with `path`.
inline void chooseFileWhenAsked(MainWindow& window, const QString& path) {
  QTimer::singleShot(0, &window, [&window, path] {
    QFileDialog& dialog = window.fileDialog().dialog();
    if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000)) return;
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    static_cast<QDialog&>(dialog).accept();
  });
}

// A small file that passes Browse's check, "sample.zip" in `folder`; its path.
inline QString makeSampleIn(const QDir& folder) {
  const QString path = folder.filePath(QStringLiteral("sample.zip"));
  QFile sample(path);
  sample.open(QIODevice::WriteOnly);
  sample.write(QByteArrayLiteral("PK\x05\x06 not much of an archive"));
  return path;
}

}  // namespace vusk::shell::testing
