#include "win32/dpi_scale.h"

#include "win32/handles.h"

namespace vusk::win32 {

DpiScale systemDpiScale() {
  const ScreenContext screen;
  return DpiScale(GetDeviceCaps(screen.get(), LOGPIXELSY));
}

}  // namespace vusk::win32
