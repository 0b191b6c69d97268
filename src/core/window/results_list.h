#pragma once

#include <array>
#include <string_view>

#include "window/window_description.h"

namespace vusk::window {

// The results list of one sent submission, as both window programs build
// it: a window of its own, titled kResultsTitle, holding a table of the
// ticked vendors with one column each for the vendor, its mailbox and its
// verdict (the cells: wording::resultCells), and below the table a line
// that says whether the mailbox is still watched (wording::describeWatching,
// then the watch's end). It may be resized; the table takes what the line
// leaves. Texts GBK, sizes at 96 DPI.

struct ResultsColumn {
  std::string_view caption;
  int width;  // the last column takes what is left of the table's width
};

inline constexpr int kResultsColumnCount = 3;
const std::array<ResultsColumn, kResultsColumnCount>& resultsColumns();

std::string_view resultsTitle();

// The list's outer size when it opens.
inline constexpr Size kResultsOuterSize{680, 320};

}  // namespace vusk::window
