#include "win32/progress_label.h"

#include <algorithm>
#include <string>

namespace vusk::win32 {

namespace {

// The highlight colour, lightened towards the face colour so that the
// black text on top stays readable.
COLORREF fillColour() {
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto blend = [](int strong, int light) { return (strong * 90 + light * 165) / 255; };
  return RGB(blend(GetRValue(highlight), GetRValue(face)), blend(GetGValue(highlight), GetGValue(face)),
             blend(GetBValue(highlight), GetBValue(face)));
}

}  // namespace

void ProgressLabel::setProgress(std::optional<double> share) {
  if (share) share = std::clamp(*share, 0.0, 1.0);
  if (share == share_) return;
  share_ = share;
  InvalidateRect(control_, nullptr, TRUE);
}

void ProgressLabel::setText(const wchar_t* text) {
  SetWindowTextW(control_, text);
  InvalidateRect(control_, nullptr, TRUE);
  UpdateWindow(control_);
}

void ProgressLabel::paint(const DRAWITEMSTRUCT& item) const {
  const RECT area = item.rcItem;
  FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
  if (share_) {
    RECT done = area;
    done.right = area.left + static_cast<LONG>((area.right - area.left) * *share_);
    SetBkColor(item.hDC, fillColour());
    // ExtTextOut with no text is the cheapest solid fill, and needs no brush.
    ExtTextOutW(item.hDC, 0, 0, ETO_OPAQUE, &done, nullptr, 0, nullptr);
  }
  const int length = GetWindowTextLengthW(control_);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  RECT textArea = area;
  // An owner-drawn control's device context comes with the system font.
  const HGDIOBJ previousFont =
      SelectObject(item.hDC, reinterpret_cast<HGDIOBJ>(SendMessageW(control_, WM_GETFONT, 0, 0)));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, RGB(0, 0, 0));
  DrawTextW(item.hDC, text.c_str(), length, &textArea, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(item.hDC, previousFont);
}

}  // namespace vusk::win32
