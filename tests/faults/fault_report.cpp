/*
 * Each call reopens the report file in append mode and writes one line, so the lines of every
 * cell, in whatever order the cells run, collect in the same file.
 */
#include "fault_report.h"

#include <cstdlib>
#include <fstream>

namespace vusk::faults {

void reportCell(const FaultCell& cell, std::string_view outcome, std::chrono::milliseconds longestCall, bool held) {
  const char* file = std::getenv("VUSK_FAULT_REPORT");
  if (file == nullptr || *file == '\0') return;
  std::ofstream(file, std::ios::app) << nameOf(cell.transport) << '\t' << nameOf(cell.step) << '\t'
                                     << nameOf(cell.fault) << '\t' << outcome << '\t' << longestCall.count() << '\t'
                                     << (held ? "held" : "FAILED") << '\n';
}

}  // namespace vusk::faults
