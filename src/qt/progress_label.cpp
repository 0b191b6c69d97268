#include "qt/progress_label.h"

#include <QPainter>

#include <algorithm>

namespace vusk::shell {

void ProgressLabel::setProgress(std::optional<double> share) {
  if (share) share = std::clamp(*share, 0.0, 1.0);
  if (share == share_) return;
  share_ = share;
  update();
}

void ProgressLabel::paintEvent(QPaintEvent* event) {
  if (share_) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlpha(90);  // light enough for the black text on top
    painter.fillRect(QRect(0, 0, static_cast<int>(width() * *share_), height()), fill);
  }
  QLabel::paintEvent(event);
}

}  // namespace vusk::shell
