#pragma once

// Checks that hold for every window described in src/core/window/ (the
// main window, the set-up dialog): the same facts, whatever the control's
// type.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <span>
#include <string>

#include "window/window_description.h"

namespace vusk::window::checks {

inline bool overlap(const Place& a, const Place& b) {
  return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

// The Tab order visits every control `takesFocus` names once, by its Tab
// steps 1, 2, ..., and no other; a control not in it has step 0.
template <class ControlType, class Controls, class TakesFocus>
void expectTabOrderVisitsEveryFocusableControlOnce(const Controls& controls,
                                                    std::span<const ControlType* const> tabOrder,
                                                    TakesFocus takesFocus) {
  std::set<const ControlType*> focusable;
  for (const ControlType& control : controls) {
    SCOPED_TRACE(std::string(control.name));
    EXPECT_EQ(control.tabStep > 0, takesFocus(control));
    if (takesFocus(control)) focusable.insert(&control);
  }
  std::set<const ControlType*> visited;
  for (std::size_t i = 0; i < tabOrder.size(); ++i) {
    const ControlType* control = tabOrder[i];
    ASSERT_NE(control, nullptr) << "no control has Tab step " << i + 1;
    EXPECT_EQ(control->tabStep, static_cast<int>(i) + 1);
    EXPECT_TRUE(visited.insert(control).second) << control->name;
  }
  EXPECT_EQ(visited, focusable);
}

}  // namespace vusk::window::checks
