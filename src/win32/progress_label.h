#pragma once

#include <windows.h>

#include <optional>

namespace vusk::win32 {

// The status label: an owner-drawn static control whose background fills
// from the left with a share of work done, under its text, as a send goes.
class ProgressLabel {
 public:
  explicit ProgressLabel(HWND control) : control_(control) {}

  HWND handle() const { return control_; }

  // A share from 0 to 1, or nothing for no fill.
  void setProgress(std::optional<double> share);
  std::optional<double> progress() const { return share_; }

  // Sets the caption and shows it at once.
  void setText(const wchar_t* text);

  // Answers the parent's WM_DRAWITEM for this control.
  void paint(const DRAWITEMSTRUCT& item) const;

 private:
  HWND control_;
  std::optional<double> share_;
};

}  // namespace vusk::win32
