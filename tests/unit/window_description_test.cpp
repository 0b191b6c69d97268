// The facts of the window's description that an edit of its table can
// break, and that both window programs would then show wrong alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "description_checks.h"
#include "vendors/vendor_directory.h"
#include "window/window_description.h"

namespace vusk::window {
namespace {

bool takesFocus(const Control& control) {
  return control.kind != ControlKind::label && control.role != ControlRole::connectionIndicator;
}

using checks::overlap;

TEST(WindowDescription, TabOrderVisitsEveryFocusableControlOnce) {
  checks::expectTabOrderVisitsEveryFocusableControlOnce(controls(), tabOrder(), takesFocus);
  EXPECT_EQ(tabOrder().front()->role, ControlRole::sampleRadio);
}

TEST(WindowDescription, ControlsHaveUniqueNamesCaptionsWhereShownAndLieInsideTheClientArea) {
  std::set<std::string_view> names;
  for (const Control& control : controls()) {
    SCOPED_TRACE(std::string(control.name));
    EXPECT_TRUE(names.insert(control.name).second);
    EXPECT_GE(control.place.left, 0);
    EXPECT_GE(control.place.top, 0);
    EXPECT_GT(control.place.width, 0);
    EXPECT_GT(control.place.height, 0);
    EXPECT_LE(control.place.right(), kClientSize.width);
    EXPECT_LE(control.place.bottom(), kClientSize.height);
    // Only what the program or the user fills in starts without a caption.
    const bool filledLater = control.role == ControlRole::pathLabel ||
                             control.role == ControlRole::connectionIndicator ||
                             control.kind == ControlKind::lineEdit || control.kind == ControlKind::multiLineEdit;
    EXPECT_EQ(control.caption.empty(), filledLater);
  }
  EXPECT_LE(kClientSize.width, kOuterSize.width);
  EXPECT_LE(kClientSize.height, kOuterSize.height);
}

TEST(WindowDescription, EachVendorHasOneBoxNamedAndCaptionedByTheVendorTable) {
  for (const vendors::VendorRow& vendor : vendors::vendorDirectory()) {
    SCOPED_TRACE(vendor.row);
    int boxes = 0;
    for (const Control& control : controls()) boxes += control.vendorRow == vendor.row ? 1 : 0;
    EXPECT_EQ(boxes, 1);
    const Control& box = vendorBox(vendor.row);
    EXPECT_EQ(box.role, ControlRole::vendorBox);
    EXPECT_EQ(box.kind, ControlKind::checkBox);
    EXPECT_EQ(box.name, vendor.checkBoxName);
    EXPECT_EQ(box.caption, vendor.caption);
  }
}

// Controls may meet only where nothing is drawn (the check boxes' rows
// leave room below their captions) or where the table says which lies on
// top; a button or an edit box under another control would be hidden.
TEST(WindowDescription, ControlsMeetOnlyAsCheckBoxesOrUnderOneThatLiesOnTop) {
  const auto all = controls();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      const Control& a = all[i];
      const Control& b = all[j];
      if (!overlap(a.place, b.place)) continue;
      const bool checkBoxes = a.kind == ControlKind::checkBox && b.kind == ControlKind::checkBox;
      EXPECT_TRUE(checkBoxes || a.liesOnTop != b.liesOnTop) << a.name << " meets " << b.name;
    }
  }
}

}  // namespace
}  // namespace vusk::window
