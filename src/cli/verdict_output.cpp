// The vendors' verdicts as vusk-send prints them.
#include "cli/verdict_output.h"

#include <cstdio>
#include <chrono>

#include "text/text_codec.h"
#include "vendors/vendor_directory.h"
#include "wording/describe.h"

namespace vusk::cli {
namespace {

using WatchKind = mail::imap::WatchOutcome::Kind;

// A JSON string of UTF-8 text: quotes, backslashes and every control
// character escaped.
std::string jsonString(std::string_view utf8) {
  std::string text = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text + "\"";
}

// Bytes from outside (GB18030 as the core keeps them) as a JSON string.
std::string jsonText(std::string_view gb18030) { return jsonString(text::fromGb18030(gb18030)); }

std::string isoTime(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(at);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string_view watchEndName(WatchKind kind) {
  switch (kind) {
    case WatchKind::ended: return "ended";
    case WatchKind::stopped: return "stopped";
    case WatchKind::socketFailed: return "socket_failed";
    case WatchKind::connectFailed: return "connect_failed";
    case WatchKind::secureChannelFailed: return "tls_failed";
    case WatchKind::loginRefused: return "login_refused";
    case WatchKind::secretUnavailable: return "secret_unavailable";
    case WatchKind::mailboxUnavailable: return "mailbox_unavailable";
    case WatchKind::serverFault: return "server_fault";
  }
  return "ended";
}

}  // namespace

std::string_view verdictName(tracking::Verdict verdict) {
  using tracking::Verdict;
  switch (verdict) {
    case Verdict::waiting: return "waiting";
    case Verdict::noNews: return "no_news";
    case Verdict::delayed: return "delayed";
    case Verdict::relayed: return "relayed";
    case Verdict::delivered: return "delivered";
    case Verdict::bounced: return "bounced";
    case Verdict::answered: return "answered";
  }
  return "waiting";
}

std::string verdictLine(const tracking::VendorVerdict& verdict, int watchedMinutes) {
  return std::to_string(verdict.row) + " " + std::string(vendors::vendorAt(verdict.row).name) + " <" +
         verdict.address + ">: " + text::fromGb18030(wording::describe(verdict, watchedMinutes));
}

std::string jsonDocument(const workflow::Message& ending, const std::vector<tracking::VendorVerdict>& verdicts,
                         const std::optional<mail::imap::WatchOutcome>& watch) {
  const bool sent = ending.kind == workflow::Message::Kind::sendResult && ending.send.succeeded();
  std::string json = "{\n  \"sent\": " + std::string(sent ? "true" : "false") + ",\n";
  if (sent) {
    const mail::SmtpOutcome& transport = ending.send.transport;
    json += "  \"message_id\": " + jsonString(transport.messageId) + ",\n";
    json += "  \"server_answer\": " + jsonText(transport.text) + ",\n";
  } else {
    json += "  \"error\": " + jsonText(wording::describe(ending)) + ",\n";
  }
  if (watch) {
    json += "  \"watch\": {\"end\": " + jsonString(watchEndName(watch->kind));
    if (watch->kind != WatchKind::ended) json += ", \"detail\": " + jsonText(wording::describe(*watch));
    json += "},\n";
  }
  json += "  \"vendors\": [";
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const auto& verdict = verdicts[i];
    json += i == 0 ? "\n" : ",\n";
    json += "    {\"row\": " + std::to_string(verdict.row) +
            ", \"name\": " + jsonString(vendors::vendorAt(verdict.row).name) +
            ", \"address\": " + jsonString(verdict.address) +
            ", \"verdict\": " + jsonString(verdictName(verdict.verdict)) +
            ", \"status\": " + jsonText(verdict.status) + ", \"detail\": " + jsonText(verdict.detail) +
            ", \"time\": " + (verdict.verdict == tracking::Verdict::waiting ? "null" : jsonString(isoTime(verdict.at))) +
            "}";
  }
  json += verdicts.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return json;
}

}  // namespace vusk::cli
