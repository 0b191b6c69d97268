#include "qt/window_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace vusk::shell {

void fitToOuterSize(QWidget& window, window::Size outer, std::optional<QMargins>& fitted) {
  const QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
  if (fitted == frame) return;
  fitted = frame;
  window.setFixedSize(outer.width - frame.left() - frame.right(), outer.height - frame.top() - frame.bottom());
  // A window's position is that of its frame.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    window.move(area.left() + (area.width() - outer.width) / 2, area.top() + (area.height() - outer.height) / 2);
  }
}

}  // namespace vusk::shell
