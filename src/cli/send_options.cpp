#include "cli/send_options.h"

#include <charconv>

#include "cli/console.h"
#include "defaults.h"
#include "vendors/vendor_directory.h"
#include "workflow/workflow_texts.h"

namespace vusk::cli {
namespace {

constexpr int kVendorRows = vendors::kVendorCount;

// 20000000 as 20,000,000.
std::string groupedDigits(std::int64_t number) {
  std::string digits = std::to_string(number);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// "1 Trend Micro, 2 Jiangmin, ..." wrapped to lines of at most `width`,
// each opening with `indent`.
std::string vendorRowList(std::string_view indent, std::size_t width) {
  std::string text;
  std::string line(indent);
  line += "rows:";
  for (const auto& vendor : vendors::vendorDirectory()) {
    std::string item = " " + std::to_string(vendor.row) + " " + std::string(vendor.name);
    item += vendor.row == kVendorRows ? "" : ",";
    if (line.size() + item.size() > width) {
      text += line + "\n";
      line = indent;
      item.erase(0, 1);
    }
    line += item;
  }
  return text + line + "\n";
}

bool parseVendorRows(const std::string& text, SendOptions& options, std::string& error) {
  std::vector<int>& rows = options.vendorRows;
  rows.clear();
  options.allVendors = text == "all";
  if (options.allVendors) return true;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    int row = 0;
    const auto [rest, status] = std::from_chars(item.data(), item.data() + item.size(), row);
    if (item.empty() || status != std::errc() || rest != item.data() + item.size() || row < 1 || row > kVendorRows) {
      error = "--vendors: \"" + item + "\" is not a vendor row from 1 to 16 (or use \"all\")";
      return false;
    }
    rows.push_back(row);
    start = end + 1;
  }
  return true;
}

// "90s", "15m", "2h", or minutes alone ("15").
std::optional<std::chrono::seconds> parseDuration(std::string_view text) {
  long long unit = 60;
  if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
    unit = text.back() == 's' ? 1 : text.back() == 'm' ? 60 : 3600;
    text.remove_suffix(1);
  }
  long long count = 0;
  const auto [rest, status] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || status != std::errc() || rest != text.data() + text.size() || count < 1 ||
      count > kLongestTrack.count() / unit)
    return std::nullopt;
  return std::chrono::seconds(count * unit);
}

}  // namespace

std::optional<SendOptions> parseSendOptions(const std::vector<std::string>& arguments, std::string& error) {
  SendOptions options;
  bool fileSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= arguments.size()) {
        error = argument + " needs a value";
        return false;
      }
      out = arguments[++i];
      return true;
    };
    std::string text;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return options;
    } else if (argument == "--version") {
      options.version = true;
      return options;
    } else if (argument == "--list-vendors") {
      options.listVendors = true;
    } else if (argument == "--store-password") {
      options.storePassword = true;
    } else if (argument == "--authorize") {
      options.authorize = true;
    } else if (argument == "--setup") {
      options.setup = true;
    } else if (argument == "--providers") {
      if (!value(text)) return std::nullopt;
      options.providersFile = text;
    } else if (argument == "--config") {
      if (!value(text)) return std::nullopt;
      options.configFile = text;
    } else if (argument == "--kind") {
      if (!value(text)) return std::nullopt;
      if (text != "sample" && text != "false-positive") {
        error = "--kind: \"" + text + "\" is neither sample nor false-positive";
        return std::nullopt;
      }
      options.falsePositive = text == "false-positive";
    } else if (argument == "--vendors") {
      if (!value(text) || !parseVendorRows(text, options, error)) return std::nullopt;
    } else if (argument == "--reply-to") {
      if (!value(options.replyTo)) return std::nullopt;
    } else if (argument == "--message") {
      if (!value(options.message)) return std::nullopt;
    } else if (argument == "--track") {
      options.track = true;
    } else if (argument.starts_with("--track=")) {
      options.track = true;
      options.trackFor = parseDuration(std::string_view(argument).substr(8));
      if (!options.trackFor) {
        error = "--track: \"" + argument.substr(8) + "\" is not a duration from 1s to 24h (such as 90s, 15m, 2h)";
        return std::nullopt;
      }
    } else if (argument == "--json") {
      options.json = true;
    } else if (argument == "--pack") {
      options.pack = true;
    } else if (argument == "--as-is") {
      options.asIs = true;
    } else if (argument == "--") {
      if (i + 2 != arguments.size() || fileSeen) {
        error = "exactly one FILE is needed";
        return std::nullopt;
      }
      options.file = arguments[++i];
      fileSeen = true;
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = "unknown option " + argument;
      return std::nullopt;
    } else if (fileSeen) {
      error = "only one FILE can be sent at a time";
      return std::nullopt;
    } else {
      options.file = argument;
      fileSeen = true;
    }
  }
  if (options.providersFile && !options.setup) {
    error = "--providers is for --setup: give it with --setup";
    return std::nullopt;
  }
  if (options.authorize) {
    if (options.listVendors || options.storePassword || options.setup) {
      error = "--authorize is a task of its own: give no --list-vendors, --store-password or --setup with it";
      return std::nullopt;
    }
    if (fileSeen) {
      error = "--authorize sends nothing: give no FILE with it";
      return std::nullopt;
    }
    return options;
  }
  if (options.setup) {
    if (options.listVendors || options.storePassword) {
      error = "--setup is a task of its own: give no --list-vendors or --store-password with it";
      return std::nullopt;
    }
    if (fileSeen) {
      error = "--setup sends nothing: give no FILE with it";
      return std::nullopt;
    }
    return options;
  }
  if (options.storePassword) {
    if (options.listVendors) {
      error = "--store-password and --list-vendors are two tasks: give one";
      return std::nullopt;
    }
    if (fileSeen) {
      error = "--store-password sends nothing: give no FILE with it";
      return std::nullopt;
    }
    return options;
  }
  if (options.listVendors) {
    if (fileSeen) {
      error = "--list-vendors sends nothing: give no FILE with it";
      return std::nullopt;
    }
    return options;
  }
  if (!fileSeen || options.file.empty()) {
    error = "no FILE given";
    return std::nullopt;
  }
  if (options.pack && options.asIs) {
    error = "--pack and --as-is are two answers: give one";
    return std::nullopt;
  }
  return options;
}

std::string sendUsage() {
  return std::string("Usage: vusk-send [--config FILE] [--kind sample|false-positive] [--vendors 1,5,9|all]\n"
         "                 [--reply-to ADDR] [--message TEXT] [--track[=DURATION]] [--json]\n"
         "                 [--pack | --as-is] FILE\n"
         "       vusk-send [--config FILE] --list-vendors\n"
         "       vusk-send [--config FILE] --store-password\n"
         "       vusk-send [--config FILE] --authorize\n"
         "       vusk-send [--config FILE] --setup [--providers FILE]\n"
         "       vusk-send --version\n"
         "\n"
         "Sends FILE to the mailboxes of the chosen antivirus vendors for its kind, as\n"
         "the window's Send does, through the account of the settings file. Each\n"
         "vendor's mailboxes come from the program's vendor directory, unless the\n"
         "settings file names others (vendor.N, vendor.N.false_positive).\n"
         "\n"
         "  --config FILE     settings file; otherwise vusk.conf beside the program,\n"
         "                    then ") + std::string(userSettingsPlace()) + "\n" + std::string(
         "  --kind KIND       sample (default): a suspected malware sample;\n"
         "                    false-positive: a file believed to be flagged wrongly\n"
         "  --vendors ROWS    vendor rows 1 to 16, comma-separated, in the order the\n"
         "                    mail names them (a row given twice is named twice);\n"
         "                    all (default): every vendor that takes the kind by\n"
         "                    mail, in table order; the others are listed with the\n"
         "                    web form where they take it. A row that takes the\n"
         "                    kind by no mail is refused (exit status 2).\n")
         + vendorRowList("                    ", 79) +
         "  --reply-to ADDR   the one address where the vendors' answers should go;\n"
         "                    none by default\n"
         "  --message TEXT    your own words, after the fixed text of the mail\n"
         "  --track[=DURATION]\n"
         "                    after the send, watch the account's mailbox over IMAP\n"
         "                    (imap_host, imap_port, imap_tls) and print each vendor's\n"
         "                    verdict as it comes: delivered, relayed, delayed, bounced,\n"
         "                    answered, or no news at the end; for DURATION (90s, 15m,\n"
         "                    2h; minutes alone) or track_minutes of the settings,\n"
         "                    until every vendor has a final verdict\n"
         "  --json            print the result as one JSON document on standard output\n"
         "                    (Message-ID, the server's answer, and per vendor its\n"
         "                    address, verdict, status, detail and time)\n"
         "  --pack            when FILE is not an archive encrypted with the password\n"
         "                    " + std::string(workflow::texts::kArchivePassword) + " (ZIP, RAR, 7Z, looked at by content): pack it\n"
         "                    into a ZIP encrypted with that password (ZipCrypto, as\n"
         "                    the vendors' robots open it), made anew in a private\n"
         "                    temporary folder and removed after the send; the\n"
         "                    packed ZIP must be under the size limit too\n"
         "  --as-is           when FILE is not such an archive: send it as it is\n"
         "  --list-vendors    print where each vendor takes samples and false\n"
         "                    positives, what the record says and when it was\n"
         "                    checked; sends nothing\n"
         "  --store-password  ask for the account's password (without showing it; or\n"
         "                    read the first line of standard input when that is no\n"
         "                    terminal) and store it in the system's keyring (the\n"
         "                    Secret Service; the Windows Credential Manager) for\n"
         "                    the settings' mailbox at their host; sends nothing.\n"
         "                    Settings with neither password nor password_command\n"
         "                    take the password from there at each log-in\n"
         "  --authorize       with oauth_provider in the settings: authorize VUSK at\n"
         "                    the provider (OAuth 2.0 device authorization): prints\n"
         "                    an address and a code, to be opened and typed in a\n"
         "                    browser anywhere; waits until the account has allowed\n"
         "                    it, and stores the refresh token in the system's\n"
         "                    keyring. Each log-in then gets a fresh access token\n"
         "                    with it; sends nothing\n"
         "  --setup           set the mail account up: asks for the address, proposes\n"
         "                    its servers (the provider table, else the domain's DNS\n"
         "                    SRV records; Enter keeps each value), asks for the\n"
         "                    password or authorisation code without showing it,\n"
         "                    tries the log-in, stores the secret in the system's\n"
         "                    keyring and writes the settings file (--config FILE,\n"
         "                    else the one the program reads, else the user's own;\n"
         "                    its other lines are kept). Without a keyring it asks\n"
         "                    whether the file, private to you, may keep the secret.\n"
         "                    A failed log-in writes nothing (exit status 1). When\n"
         "                    standard input is no terminal, the answers are its\n"
         "                    lines: address, the six server values, the secret,\n"
         "                    and y or n when asked about the file\n"
         "  --providers FILE  with --setup: provider rows of your own, looked at\n"
         "                    before the program's table (same format as its\n"
         "                    providers.tsv: domains, smtp host, port, tls, imap\n"
         "                    host, port, tls, auth, note, separated by tabs)\n"
         "  --version         print the program's version\n"
         "  --help            this text\n"
         "\n"
         "FILE must be smaller than " + groupedDigits(defaults::kFileSizeLimit) + " bytes; pack it into an archive\n"
         "encrypted with the password " + std::string(workflow::texts::kArchivePassword) + ". FILE is looked into before the\n"
         "log-in: one that is not an archive that password opens (not an archive, not\n"
         "encrypted, another password, damaged, too complex to check) is refused with\n"
         "what was found (exit status 2) unless --pack or --as-is is given. An\n"
         "encrypted RAR 4 archive, whose password cannot be tried, is sent as it is.\n"
         "\n"
         "Exit status: 0 sent, or the password, the authorization or the account set\n"
         "up (with --track: and no vendor's copy bounced); 1 the log-in or the send\n"
         "failed, or the password, the authorization or the set-up could not be\n"
         "stored (the reason on standard error); 2 bad arguments, answers, settings\n"
         "or file; 3 sent, but at least one vendor's copy bounced.\n";
}

}  // namespace vusk::cli
