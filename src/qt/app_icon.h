#pragma once

#include <QIcon>

namespace vusk::shell {

// The program's icon (an SVG compiled into the program).
QIcon applicationIcon();

}  // namespace vusk::shell
