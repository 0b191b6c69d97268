#include "win32/program_icon.h"

namespace vusk::win32 {

namespace {

constexpr int kIconResource = 1;  // vusk.rc

}  // namespace

UniqueIcon loadProgramIcon(int metricX, int metricY) {
  return UniqueIcon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                  GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0)));
}

void ProgramIcons::setOn(HWND window) const {
  if (bigIcon) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
  if (smallIcon) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
}

}  // namespace vusk::win32
