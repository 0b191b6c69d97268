#pragma once

#include <array>
#include <span>
#include <string_view>

#include "workflow/report.h"

namespace vusk::window {

// The main window as both window programs build it: every control with its
// kind, place, caption and Tab step, the window's title and size, and the
// texts of its file dialog and message boxes. Each front end loops over
// this and picks its own widget for each kind; none holds a caption, a
// place or a Tab step of its own. Texts are GBK, control names UTF-8.

// A rectangle at 96 DPI: a control's place in the client area.
struct Place {
  int left;
  int top;
  int width;
  int height;

  int right() const { return left + width; }
  int bottom() const { return top + height; }
};

struct Size {
  int width;
  int height;
};

// The window's outer size at 96 DPI, title bar and border included.
inline constexpr int kOuterWidth = 614;
inline constexpr int kOuterHeight = 340;
inline constexpr Size kOuterSize{kOuterWidth, kOuterHeight};

// The client area the controls are laid out in: the outer size less a
// fixed frame of 3 pixels on each side and a title bar of 26 pixels.
inline constexpr Size kClientSize{kOuterWidth - 2 * 3, kOuterHeight - 26 - 2 * 3};

enum class ControlKind {
  label,          // one line of text, never takes the focus
  button,         // a push button
  checkBox,
  radioButton,    // one of the window's two, which are one group
  lineEdit,       // one line, scrolls sideways
  multiLineEdit,  // lines break at its width, Enter starts a new one
  // The set-up dialog's (window/setup_dialog.h):
  passwordEdit,   // a lineEdit whose text is never shown (each character a dot), nor copied out
  comboBox,       // a drop-down list to choose one of fixed items from; no typing
  noteLabel,      // text that breaks at its width over the lines its height holds; never takes the focus
};

// What the window does with a control beyond what its kind does; the front
// ends find their controls by it.
enum class ControlRole {
  plainLabel,           // a fixed text
  statusLabel,          // 标签2: the file check's and the send's state, with a send's progress
  pathLabel,            // 标签3: the chosen file, in a thin black border
  passwordHint,         // 标签4: red, bold, in a font of its own (passwordHintFont)
  browseButton,         // 按钮1
  sendButton,           // 按钮2
  copyButton,           // 按钮3
  selectAllButton,      // 按钮4
  sampleRadio,          // 单选框1, selected at start
  falsePositiveRadio,   // 单选框2
  vendorBox,            // 选择框2 .. 选择框17, the user ticks them
  connectionIndicator,  // 选择框1: greyed, only the program ticks it and gives it a caption
  replyAddressEdit,     // 编辑框1
  extraMessageEdit,     // 编辑框2
};

struct Control {
  std::string_view name;  // the layout's name (UTF-8): 标签1, 按钮2, 选择框3, ...
  ControlKind kind;
  ControlRole role;
  Place place;
  std::string_view caption;  // GBK; empty for none
  int tabStep;               // 1.. in the Tab order; 0 for a control that never takes the focus
  int vendorRow = 0;         // a vendor box's row in the vendor table (1..16), else 0
  // Lies over the controls it meets (the path label over the status label).
  bool liesOnTop = false;
};

// Every control of the window, the file dialog aside.
std::span<const Control> controls();

// The controls that take the focus, in the order Tab walks them (Shift+Tab
// the other way, both wrapping); the first has the focus when the window
// is first shown.
std::span<const Control* const> tabOrder();

// The first control of a role (for vendorBox, the box of vendor table row 1).
const Control& controlFor(ControlRole role);

// The vendor box of vendor table row 1..16.
const Control& vendorBox(int row);

// GBK texts of the window itself.
std::string_view windowTitle();
std::string_view messageBoxTitle();
// The one item of a vendor box's context menu: the vendor's web form for
// the kind chosen, offered when the box says it has one (enabled or not).
std::string_view openVendorPortalCaption();

// The open-file dialog 通用对话框1.
inline constexpr std::string_view kFileDialogName = "通用对话框1";

// One file type the dialog offers: a description and its pattern (GBK).
struct FileType {
  std::string_view description;
  std::string_view pattern;
};

// In the order offered: the three archive types, then every file (to be
// packed, or taken as it is); the first is selected when the dialog opens.
std::span<const FileType> fileDialogTypes();

// Browse's question about a file that is not an archive the archive
// password opens: the program's message box (its title, no icon) with the
// question's text and these buttons, left to right, the first the default.
struct QuestionButton {
  std::string_view caption;  // GBK
  workflow::ArchiveAnswer answer;
};
std::span<const QuestionButton> archiveQuestionButtons();
// What Esc and the close box answer: the file is not taken.
inline constexpr workflow::ArchiveAnswer kArchiveQuestionEscapeAnswer = workflow::ArchiveAnswer::chooseAgain;

// The password hint's presentation.
struct HintFont {
  std::string_view face;  // GBK
  int pixelHeight;        // the characters' height at 96 DPI
  bool bold;
  unsigned char red, green, blue;  // the text's colour
};
const HintFont& passwordHintFont();

// The settings file's faults, GBK. A missing file: `before`, the place of
// the user's own file as the system names it, then `after`. An unusable
// file: `unusable`, then the reason.
struct SettingsFaultTexts {
  std::string_view missingBeforePlace;
  std::string_view missingAfterPlace;
  std::string_view unusable;
};
const SettingsFaultTexts& settingsFaultTexts();

}  // namespace vusk::window
