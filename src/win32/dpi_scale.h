#pragma once

#include <windows.h>

namespace vusk::win32 {

// The window's places and sizes are given for 96 dots per inch; on a
// screen with more, each is scaled so that the layout stays as drawn.
class DpiScale {
 public:
  explicit DpiScale(int dpi) : dpi_(dpi > 0 ? dpi : kBaseDpi) {}
  static constexpr int kBaseDpi = 96;

  int dpi() const { return dpi_; }
  int operator()(int pixelsAt96) const { return MulDiv(pixelsAt96, dpi_, kBaseDpi); }

 private:
  int dpi_;
};

// The system's DPI, which the process's DPI awareness makes the real one.
DpiScale systemDpiScale();

}  // namespace vusk::win32
