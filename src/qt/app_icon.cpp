#include "qt/app_icon.h"

// The resource lives in a static library: the linker keeps it only when
// something asks for it by name.
static void initialiseIconResource() { Q_INIT_RESOURCE(vusk); }

namespace vusk::shell {

QIcon applicationIcon() {
  initialiseIconResource();
  return QIcon(QStringLiteral(":/vusk/vusk.svg"));
}

}  // namespace vusk::shell
