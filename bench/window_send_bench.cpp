// The time from pressing Send in the window to the result box on screen,
// measured in one process with the real window, workflow and transport (run
// it with QT_QPA_PLATFORM=offscreen). The log-in happens at start-up, as
// the program does it, and is not timed; Browse is answered once before the
// first round. Prints one line of JSON: the milliseconds of each round.
//
//   vusk-window-send-bench --config FILE --file SAMPLE [--rounds N]
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "qt/program.h"
#include "settings/settings.h"

namespace {

using vusk::shell::Program;

QPushButton& button(Program& program, const char* name) {
  return *program.window().findChild<QPushButton*>(QString::fromUtf8(name));
}

// Answers the file dialog and the result box the moment they are shown,
// and notes when the result box was.
class Driver : public QObject {
 public:
  Driver(Program& program, QString file, int rounds) : program_(program), file_(std::move(file)), rounds_(rounds) {}

  void start() { QTimer::singleShot(0, this, [this] { waitForLogIn(); }); }
  const std::vector<double>& times() const { return times_; }
  bool failed() const { return failed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
      if (sending_) {
        times_.push_back(static_cast<double>(clock_.nsecsElapsed()) / 1e6);
        sending_ = false;
        if (box->text() != QString::fromUtf8("发送成功")) failed_ = true;
      }
      QTimer::singleShot(0, box, [box] {
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          ok->click();
          return;
        }
        // Browse's question about the bench's file, random bytes and no
        // archive: it goes as it is, as the bench has always sent it.
        for (QAbstractButton* answer : box->buttons())
          if (answer->text() == QString::fromUtf8("按原样发送")) answer->click();
      });
    } else if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
      QTimer::singleShot(0, dialog, [this, dialog] {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file_);
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog
      });
    }
    return false;
  }

 private:
  void waitForLogIn() {
    if (!program_.window().connectionIndicator().isChecked()) {
      QTimer::singleShot(1, this, [this] { waitForLogIn(); });
      return;
    }
    program_.window().vendorBox(1).click();
    program_.window().replyAddressEdit().setText(QStringLiteral("analyst@example.test"));
    button(program_, "按钮1").click();  // Browse; the dialog is answered above
    QTimer::singleShot(0, this, [this] { pressSend(); });
  }

  void pressSend() {
    if (failed_ || static_cast<int>(times_.size()) == rounds_) {
      program_.window().close();
      return;
    }
    sending_ = true;
    clock_.start();
    button(program_, "按钮2").click();
    QTimer::singleShot(1, this, [this] { waitForWorker(); });
  }

  // The next Send once this one's worker has said its last word.
  void waitForWorker() {
    const QString status = program_.window().statusLabel().text();
    if (sending_ || status == QString::fromUtf8("发送邮件中..")) {
      QTimer::singleShot(1, this, [this] { waitForWorker(); });
      return;
    }
    QTimer::singleShot(20, this, [this] { pressSend(); });
  }

  Program& program_;
  QString file_;
  int rounds_;
  QElapsedTimer clock_;
  bool sending_ = false;
  bool failed_ = false;
  std::vector<double> times_;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::string config, file;
  int rounds = 21;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--config") config = argv[i + 1];
    else if (option == "--file") file = argv[i + 1];
    else if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
  }
  if (config.empty() || file.empty()) {
    std::cerr << "usage: vusk-window-send-bench --config FILE --file SAMPLE [--rounds N]\n";
    return 2;
  }
  std::string error;
  const auto settings = vusk::settings::loadSettingsFile(config, error);
  if (!settings) {
    std::cerr << error << "\n";
    return 2;
  }
  QTemporaryDir programDir;  // the close query removes skinh.she there
  Program program(*settings, programDir.path());
  Driver driver(program, QString::fromStdString(file), rounds);
  application.installEventFilter(&driver);
  driver.start();
  const int exitCode = program.run();
  if (exitCode != 0 || driver.failed() || driver.times().empty()) {
    std::cerr << "the window's send did not succeed (exit " << exitCode << ")\n";
    return 1;
  }
  std::cout << "{\"milliseconds\": [";
  for (std::size_t i = 0; i < driver.times().size(); ++i) std::cout << (i ? ", " : "") << driver.times()[i];
  std::cout << "]}\n";
  return 0;
}
