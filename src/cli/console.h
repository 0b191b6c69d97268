#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::cli {

// What vusk-send needs of the system it runs on: its arguments, the
// terminal and the words for the user's settings place. One file per
// system: console_posix.cpp, console_win32.cpp.

// The arguments after the program's name, as UTF-8. On Windows they are
// taken wide from the command line: main's narrow ones come through the
// ANSI code page, which loses a Chinese file name.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes the console show UTF-8 (Windows' console otherwise reads the
// program's bytes in its own code page); nothing to do elsewhere.
void prepareConsole();

// True when standard error is a terminal, where a progress line redrawn in
// place makes sense.
bool standardErrorIsTerminal();

// A secret typed by the user: on a terminal, after `prompt` on standard
// error and with the terminal's echo off, so that it never shows; from
// standard input otherwise (a pipe, a file), its first line. The line end
// (LF or CR LF) is not part of it. Nothing when standard input ends before
// a byte or cannot be read. The caller wipes the secret.
std::optional<std::string> readSecretLine(std::string_view prompt);

// An answer typed by the user, shown as it is typed: on a terminal after
// `prompt` on standard error; from standard input otherwise, its next line,
// read so that nothing past it is taken (the next answer, or a secret, may
// follow). Without the line end; nothing when standard input has ended.
std::optional<std::string> readAnswerLine(std::string_view prompt);

// Where the user's own settings file is looked for, as the system's users
// write it.
std::string_view userSettingsPlace();

}  // namespace vusk::cli
