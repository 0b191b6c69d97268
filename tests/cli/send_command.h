#pragma once

// Runs build/bin/vusk-send as a user would: a child process with its own
// settings file, its standard output and standard error kept apart.

#include <filesystem>
#include <string>
#include <vector>

#include "support/relay_fixture.h"
#include "support/temp_folder.h"

namespace vusk::test {

struct SendResult {
  int exitCode = -1;  // 124 when the time bound ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

// The vendor mailbox that the settings files give vendor row `row`.
std::string vendorMailbox(int row);

// What a settings file for the relay holds; a test changes single fields.
struct SettingsFields {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string tls = "none";
  std::string caFile;  // empty: no ca_file line
  std::string mailbox;
  std::string password;  // empty: no password line (a password_command in moreLines, or a fault)
  int replyTimeoutMs = 10000;  // generous: the tests are about what arrives
  int finalReplyTimeoutMs = 0;  // 0: no final_reply_timeout_ms line
  bool vendorLines = true;  // vendor.1..16 naming vendorMailbox(row); false: the directory's mailboxes
  std::vector<std::string> moreLines;  // written after the others, as they are
};

// Settings naming `relay`'s account, port and certificate authority.
SettingsFields settingsFor(const TestRelay& relay);

// Writes a settings file with every key (vendor.1..16 unless the fields say
// otherwise), readable
// by its owner only unless `mode` says otherwise.
void writeSettingsFile(const std::filesystem::path& file, const SettingsFields& fields, unsigned mode = 0600);

// Writes `size` pseudo-random bytes (every byte value occurs), a sequence
// fixed by `seed`.
void makeFile(const std::filesystem::path& file, std::size_t size, unsigned seed = 1);
// A file of `size` bytes that takes no disk: for sizes that are refused.
void makeSparseFile(const std::filesystem::path& file, std::size_t size);

// Runs vusk-send with `arguments`, bounded to a minute, with
// XDG_CONFIG_HOME pointed at `configHome` so that no settings of the
// machine's user are found, and the variables of `environment`
// ("NAME=value") set besides; standard input from the file `input` when
// one is named.
// The file goes as it is (--as-is) unless `arguments` say --pack or --as-is.
SendResult runSend(const std::vector<std::string>& arguments, const std::filesystem::path& configHome,
                   const std::vector<std::string>& environment = {}, const std::filesystem::path& input = {});
// The same with `arguments` alone: a file that is not an archive the
// password opens is refused.
SendResult runSendUnanswered(const std::vector<std::string>& arguments, const std::filesystem::path& configHome,
                             const std::vector<std::string>& environment = {},
                             const std::filesystem::path& input = {});

}  // namespace vusk::test
