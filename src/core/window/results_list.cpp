#include "window/results_list.h"

#include "window/window_texts.h"

namespace vusk::window {

const std::array<ResultsColumn, kResultsColumnCount>& resultsColumns() {
  static constexpr std::array<ResultsColumn, kResultsColumnCount> columns{{
      {texts::kResultsVendorColumn, 110},
      {texts::kResultsMailboxColumn, 210},
      {texts::kResultsVerdictColumn, 340},
  }};
  return columns;
}

std::string_view resultsTitle() { return texts::kResultsTitle; }

}  // namespace vusk::window
