#pragma once

#include "win32/dpi_scale.h"
#include "win32/handles.h"

namespace vusk::win32 {

// The system's message font (its default GUI font) at `scale`'s DPI: the
// font of every control the program's windows draw text in, unless the
// window's description gives one.
UniqueFont makeGuiFont(const DpiScale& scale);

}  // namespace vusk::win32
