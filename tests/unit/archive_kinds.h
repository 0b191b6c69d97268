#pragma once

#include <ostream>

#include "archive/archive_check.h"

namespace vusk::archive {

// The check's kinds by name in a failed expectation.
inline void PrintTo(ArchiveFinding::Kind kind, std::ostream* out) {
  static const char* const kNames[] = {"openedByPassword", "notAnArchive", "notEncrypted", "otherPassword",
                                       "passwordUnchecked", "damaged", "overBudget", "unreadable"};
  *out << kNames[static_cast<int>(kind)];
}

}  // namespace vusk::archive
