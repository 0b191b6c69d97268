#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vusk::cli {

// What `vusk-send` was asked to do. Texts are as given on the command line
// (UTF-8); the caller converts them for the mail.
struct SendOptions {
  bool help = false;
  bool version = false;             // --version: print the program's version, nothing else
  bool listVendors = false;         // --list-vendors: print the vendor directory, send nothing
  bool storePassword = false;       // --store-password: put the account's secret in the keyring, send nothing
  bool authorize = false;           // --authorize: the OAuth 2.0 device flow, its refresh token kept; send nothing
  bool setup = false;               // --setup: set the account up on the terminal, send nothing
  std::optional<std::filesystem::path> providersFile;  // --providers FILE: the deployer's provider rows, first
  std::optional<std::filesystem::path> configFile;
  bool falsePositive = false;       // --kind false-positive; sample otherwise
  bool allVendors = true;           // --vendors all (the default): every vendor that takes the kind by mail
  std::vector<int> vendorRows;      // otherwise: vendor table rows 1..16 in the order given
  std::string replyTo;              // empty: no reply address
  std::string message;              // the user's own words
  std::string file;
  // A FILE that is not an archive the archive password opens: --pack sends
  // it packed into a ZIP encrypted with that password, --as-is sends it as
  // it is; with neither it is refused.
  bool pack = false;
  bool asIs = false;
  // --track[=DURATION]: after the send, watch the account's mailbox for the
  // vendors' verdicts; the duration given, else the settings' track_minutes.
  bool track = false;
  std::optional<std::chrono::seconds> trackFor;
  bool json = false;                // --json: the result as one JSON document on standard output
};

// The longest watch --track takes: a day.
inline constexpr std::chrono::seconds kLongestTrack{24 * 60 * 60};

// Parses the arguments after the program name. On a fault returns nothing
// and sets `error` to a line that names the argument.
std::optional<SendOptions> parseSendOptions(const std::vector<std::string>& arguments, std::string& error);

// The text of --help.
std::string sendUsage();

}  // namespace vusk::cli
