#pragma once

// Changes a file in the middle of a program's read of it, without depending
// on timing: the `read` of change_during_read.cpp, linked into a test
// program or preloaded into a program under test (LD_PRELOAD), changes the
// file named by kChangeDuringReadVariable right after the first read that
// took bytes from it, once for each value the variable takes.
//
// The value is "<change> <absolute path>", the change one of:
//   truncate  the file cut to half its size
//   rewrite   every byte overwritten in place, the size kept
//   grow      64 KiB appended, as by a program still writing it

namespace vusk::test {

inline constexpr const char* kChangeDuringReadVariable = "VUSK_TEST_CHANGE_DURING_READ";

}  // namespace vusk::test
