#pragma once

#include <span>
#include <string_view>

namespace vusk::win32 {

// The main window's controls: what each is, where it lies (at 96 DPI, in
// the client area), its first text, in one table.

struct Place {
  int left;
  int top;
  int width;
  int height;
};

enum class ControlKind {
  label,         // one line, cut off at the right
  statusLabel,   // a label that also shows a send's progress
  pathLabel,     // a label with a thin black border
  passwordHint,  // a label in red, in a font of its own
  button,
  radioButton,
  vendorBox,     // a check box the user ticks
  indicator,     // a greyed check box only the program ticks
  lineEdit,
  messageEdit,   // several lines, Enter starts a new one
};

struct ControlLayout {
  std::string_view name;  // the layout's name (UTF-8): 标签1, 按钮2, 选择框3, ...
  ControlKind kind;
  Place place;
  std::string_view text;  // UTF-8; a vendor box's caption and the hint come from the core
};

// Every control, in an order in which overlapping ones lie correctly: a
// control earlier in the table lies on top of a later one.
std::span<const ControlLayout> controlLayouts();

// The order in which Tab walks the controls (Shift+Tab the other way).
std::span<const std::string_view> tabOrder();

// The window's outer size at 96 DPI, title bar and border included.
inline constexpr int kOuterWidth = 614;
inline constexpr int kOuterHeight = 340;

}  // namespace vusk::win32
