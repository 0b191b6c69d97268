#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTest>
#include <QWidget>

#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vusk::shell::testing {

// The control the window names `name` (标签3, 按钮2, ...).
template <typename Control = QWidget>
Control* control(const QWidget& window, const char* name) {
  return window.findChild<Control*>(QString::fromUtf8(name));
}

inline QString nameOf(const QWidget* widget) { return widget ? widget->objectName() : QStringLiteral("(none)"); }

// The message box on screen, once one shows within `timeoutMs`.
inline QMessageBox* waitForMessageBox(int timeoutMs = 5000) {
  QMessageBox* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) found = box;
        return found != nullptr;
      },
      timeoutMs);
  return found;
}

inline int visibleMessageBoxCount() {
  int shown = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++shown;
  return shown;
}

}  // namespace vusk::shell::testing
