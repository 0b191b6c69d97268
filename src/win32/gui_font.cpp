#include "win32/gui_font.h"

namespace vusk::win32 {

UniqueFont makeGuiFont(const DpiScale& scale) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font = metrics.lfMessageFont;
    font.lfHeight = MulDiv(font.lfHeight, scale.dpi(), systemDpiScale().dpi());
  } else {
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  }
  return UniqueFont(CreateFontIndirectW(&font));
}

}  // namespace vusk::win32
