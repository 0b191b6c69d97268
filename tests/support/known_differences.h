#pragma once

#include <string>

namespace vusk::test {

// Where the system the tests run on is known to behave unlike the systems
// the program is for, a test that needs the behaviour is skipped with the
// reason instead. One file per system: known_differences_posix.cpp, _win32.cpp.

// Why a connection reset by the peer cannot be told from an orderly close
// here; empty where it can.
std::string whyResetLooksLikeClose();

// Why the transport cannot tell how many written bytes have not reached the
// server yet (so a reply wait cannot count their draining as activity);
// empty where it can.
std::string whyUnsentBytesAreUnknown();

// Why characters outside GBK (GB18030's four-byte forms) cannot be
// converted here; empty where they can.
std::string whyGb18030FourByteFormsAreMissing();

}  // namespace vusk::test
