#pragma once

// What the tests of the whole program do as the user: run it with a script
// playing inside its event loop, and answer its file dialog.

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

#include "qt/main_window.h"
#include "qt/program.h"
#include "support/encrypted_sample.h"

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

// Answers the window's file dialog, once it shows, with `path`; then, when
// given, runs `then` in the window's event loop (the question about the
// file that Browse may ask next, say).
inline void chooseFileWhenAsked(MainWindow& window, const QString& path, std::function<void()> then = {}) {
  QTimer::singleShot(0, &window, [&window, path, then] {
    QFileDialog& dialog = window.fileDialog().dialog();
    if (!QTest::qWaitFor([&] { return dialog.isVisible(); }, 5000)) return;
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
    static_cast<QDialog&>(dialog).accept();
    // Queued: it runs once the dialog's own loop has ended.
    if (then) QTimer::singleShot(0, &window, then);
  });
}

// Runs `action` once `condition` holds, looked at every few milliseconds
// from the event loop (never from a loop of its own, so that the dialog or
// box it waits for can come and go meanwhile); gives up after five seconds.
inline void whenTrue(std::function<bool()> condition, std::function<void()> action) {
  auto* poll = new QTimer(qApp);
  auto* waited = new QElapsedTimer;
  waited->start();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, waited, condition, action] {
    const bool ready = condition();
    if (!ready && waited->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    delete waited;
    if (ready) action();
    else ADD_FAILURE() << "what the script waited for did not come";
  });
  poll->start(10);
}

// The question box Browse shows, once it is up; null after `timeoutMs`.
inline QMessageBox* waitForQuestionBox(int timeoutMs = 5000) {
  QMessageBox* found = nullptr;
  QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->buttons().size() == 3)
            found = box;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

// Answers Browse's question, once it shows, by a real click on the button
// captioned `caption` (UTF-8; nullptr: the Esc key), after `look` has seen
// the box; then, when given, runs `then` in the event loop that follows
// (the file dialog that Choose again opens, say).
inline std::function<void()> answerQuestion(const char* caption, std::function<void(QMessageBox&)> look = {},
                                            std::function<void()> then = {}) {
  return [caption, look, then] {
    QMessageBox* box = waitForQuestionBox();
    if (!box) {
      ADD_FAILURE() << "no question was asked";
      return;
    }
    if (look) look(*box);
    if (!caption) {
      QTest::keyClick(box, Qt::Key_Escape);
    } else {
      QAbstractButton* pressed = nullptr;
      for (QAbstractButton* button : box->buttons())
        if (button->text() == QString::fromUtf8(caption)) pressed = button;
      if (!pressed) {
        ADD_FAILURE() << "the question has no button " << caption;
        return;
      }
      QTest::mouseClick(pressed, Qt::LeftButton);
    }
    if (then) QTimer::singleShot(0, qApp, then);
  };
}

// A small file that passes Browse's checks without a question: "sample.zip"
// in `folder`, a ZIP encrypted with the archive password; its path.
inline QString makeSampleIn(const QDir& folder) {
  const QString path = folder.filePath(QStringLiteral("sample.zip"));
  QFile sample(path);
  sample.open(QIODevice::WriteOnly);
  sample.write(test::kEncryptedSampleZip.data(), static_cast<qint64>(test::kEncryptedSampleZip.size()));
  return path;
}

}  // namespace vusk::shell::testing
