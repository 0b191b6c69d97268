#include "window/window_description.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "vendors/vendor_directory.h"
#include "window/window_texts.h"
#include "workflow/workflow_texts.h"

namespace vusk::window {

namespace {

using enum ControlKind;
using enum ControlRole;

inline constexpr int kTabStops = 24;

// A vendor box: its name and caption are the vendor table's.
Control vendor(int row, Place place, int tabStep) {
  const vendors::VendorRow& entry = vendors::vendorAt(row);
  return {entry.checkBoxName, checkBox, vendorBox, place, entry.caption, tabStep, row};
}

// In the order the window makes them; where two meet, the one marked
// liesOnTop is drawn over the other.
const std::array<Control, 31>& controlTable() {
  static const std::array<Control, 31> table{{
      {"标签1", label, plainLabel, {3, 13, 64, 26}, texts::kFilePathCaption, 0},
      {"标签3", label, pathLabel, {72, 15, 232, 22}, "", 0, 0, true},
      {"标签2", label, statusLabel, {127, 2, 168, 14}, texts::kChooseAFileCaption, 0},
      {"按钮1", button, browseButton, {312, 1, 55, 30}, texts::kBrowseCaption, 3},
      {"单选框1", radioButton, sampleRadio, {8, 40, 95, 20}, texts::kSampleFileCaption, 1},
      {"单选框2", radioButton, falsePositiveRadio, {8, 61, 95, 20}, texts::kFalsePositiveFileCaption, 2},
      {"标签4", label, passwordHint, {104, 39, 200, 41}, workflow::texts::kPasswordHint, 0},
      {"按钮3", button, copyButton, {310, 52, 55, 30}, texts::kCopyCaption, 5},
      // Three columns of vendor boxes.
      vendor(1, {7, 85, 110, 29}, 6),
      vendor(2, {7, 110, 110, 29}, 7),
      vendor(10, {7, 136, 110, 29}, 15),
      vendor(9, {7, 163, 110, 29}, 16),
      vendor(12, {7, 189, 110, 29}, 19),
      vendor(4, {7, 216, 110, 29}, 14),
      vendor(8, {135, 85, 110, 29}, 9),
      vendor(7, {135, 110, 110, 29}, 10),
      vendor(6, {135, 136, 110, 29}, 11),
      vendor(5, {135, 163, 110, 29}, 12),
      vendor(13, {135, 189, 110, 29}, 20),
      vendor(11, {135, 216, 129, 29}, 18),
      vendor(3, {260, 85, 110, 29}, 13),
      vendor(14, {260, 110, 110, 29}, 21),
      vendor(15, {260, 136, 110, 29}, 22),
      vendor(16, {260, 163, 96, 24}, 24),
      {"按钮4", button, selectAllButton, {268, 211, 100, 32}, texts::kSelectAllCaption, 17},
      {"标签5", label, plainLabel, {7, 254, 81, 25}, texts::kReplyAddressCaption, 0},
      {"编辑框1", lineEdit, replyAddressEdit, {92, 256, 168, 24}, "", 8},
      {"按钮2", button, sendButton, {266, 254, 102, 50}, texts::kSendCaption, 4},
      // Start-up gives it its first caption.
      {"选择框1", checkBox, connectionIndicator, {10, 289, 168, 16}, "", 0},
      {"标签7", label, plainLabel, {384, 1, 168, 32}, texts::kExtraMessageCaption, 0},
      {"编辑框2", multiLineEdit, extraMessageEdit, {380, 44, 220, 260}, "", 23},
  }};
  return table;
}

}  // namespace

std::span<const Control> controls() { return controlTable(); }

std::span<const Control* const> tabOrder() {
  static const std::array<const Control*, kTabStops> order = [] {
    std::array<const Control*, kTabStops> steps{};
    for (const Control& control : controlTable())
      if (control.tabStep >= 1 && control.tabStep <= kTabStops) steps[static_cast<std::size_t>(control.tabStep - 1)] = &control;
    return steps;
  }();
  return order;
}

const Control& controlFor(ControlRole role) {
  const auto& table = controlTable();
  const auto found = std::find_if(table.begin(), table.end(), [role](const Control& c) { return c.role == role; });
  if (found == table.end()) throw std::logic_error("no control has this role");
  return *found;
}

const Control& vendorBox(int row) {
  const auto& table = controlTable();
  const auto found = std::find_if(table.begin(), table.end(), [row](const Control& c) { return c.vendorRow == row; });
  if (row < 1 || found == table.end()) throw std::out_of_range("no vendor box of this row");
  return *found;
}

std::string_view windowTitle() { return texts::kWindowTitle; }

std::string_view messageBoxTitle() { return texts::kMessageBoxTitle; }
std::string_view openVendorPortalCaption() { return texts::kOpenVendorPortalCaption; }

std::span<const FileType> fileDialogTypes() {
  static constexpr std::array<FileType, 4> types{{
      {texts::kZipFilesDescription, texts::kZipFilesPattern},
      {texts::kRarFilesDescription, texts::kRarFilesPattern},
      {texts::k7zFilesDescription, texts::k7zFilesPattern},
      {texts::kAllFilesDescription, texts::kAllFilesPattern},
  }};
  return types;
}

std::span<const QuestionButton> archiveQuestionButtons() {
  static constexpr std::array<QuestionButton, 3> buttons{{
      {texts::kPackAnswerCaption, workflow::ArchiveAnswer::pack},
      {texts::kAsIsAnswerCaption, workflow::ArchiveAnswer::takeAsIs},
      {texts::kChooseAgainAnswerCaption, workflow::ArchiveAnswer::chooseAgain},
  }};
  return buttons;
}

const HintFont& passwordHintFont() {
  static constexpr HintFont font{texts::kPasswordHintFace, 20, true, 255, 0, 0};
  return font;
}

const SettingsFaultTexts& settingsFaultTexts() {
  static constexpr SettingsFaultTexts faultTexts{texts::kSettingsFileMissingBeforePlace,
                                                 texts::kSettingsFileMissingAfterPlace, texts::kSettingsFileUnusable};
  return faultTexts;
}

}  // namespace vusk::window
