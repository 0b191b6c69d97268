#pragma once

#include <chrono>
#include <string_view>

#include "fault_dialogue.h"

namespace vusk::faults {

// When the environment names a file in VUSK_FAULT_REPORT, appends one
// tab-separated line per cell to it: transport, step, fault, the outcome
// the cell expects, its longest call in milliseconds, and "held" or
// "FAILED". docs/reliability.md's table is made from these lines.
void reportCell(const FaultCell& cell, std::string_view outcome, std::chrono::milliseconds longestCall, bool held);

}  // namespace vusk::faults
