#pragma once

#include <QMargins>
#include <QWidget>

#include <optional>

#include "window/window_description.h"

namespace vusk::shell {

// Sizes `window`'s client area so that its outer size, with the frame the
// platform reports, is the described `outer` one, and centres it on the
// primary screen. `fitted` keeps the frame it was last fitted to: a window
// manager reports the frame only once the window is mapped, so this runs on
// every show and move, and does nothing while the frame stays the same.
void fitToOuterSize(QWidget& window, window::Size outer, std::optional<QMargins>& fitted);

}  // namespace vusk::shell
