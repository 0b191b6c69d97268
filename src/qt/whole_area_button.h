#pragma once

#include <QPoint>

namespace vusk::shell {

// A check box or radio button that takes a click anywhere in its
// rectangle, as the system's own do on Windows; Qt's own take it only on
// the mark and the caption, so a click in the empty space beside a short
// caption would do nothing.
template <typename Button>
class WholeAreaButton : public Button {
 public:
  using Button::Button;

 protected:
  bool hitButton(const QPoint& position) const override { return this->rect().contains(position); }
};

}  // namespace vusk::shell
