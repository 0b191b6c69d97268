// Verdicts per vendor from the messages that come back.
#include "tracking/delivery_tracker.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "text/ascii.h"
#include "tracking/delivery_report.h"

namespace vusk::tracking {
namespace {

// How much of a bounce's words is kept as the server's words.
constexpr std::size_t kMaxDetail = 400;

// Maps a lower-case Action to a verdict. "expanded" counts as delivered, and any other word gives
// none, which take skips.
std::optional<Verdict> verdictOfAction(std::string_view action) {
  if (action == "failed") return Verdict::bounced;
  if (action == "delayed") return Verdict::delayed;
  if (action == "delivered" || action == "expanded") return Verdict::delivered;
  if (action == "relayed") return Verdict::relayed;
  return std::nullopt;
}

// Splits at the last '@'. An address without one gives an empty domain, which sameMailDomain never
// matches.
std::string_view domainOf(std::string_view address) {
  const auto at = address.rfind('@');
  return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// The same organisation's mail: one domain, or one below the other
// (support.vendor.com writes for vendor.com).
bool sameMailDomain(std::string_view a, std::string_view b) {
  // For support.vendor.com against vendor.com: 18 > 10, the last ten bytes match, and byte 18-10-1
  // = 7 is a dot, so the two match. notvendor.com fails on the 't' before the suffix.
  if (a.empty() || b.empty()) return false;
  const auto below = [](std::string_view sub, std::string_view parent) {
    return sub.size() > parent.size() && sub.substr(sub.size() - parent.size()) == parent &&
           sub[sub.size() - parent.size() - 1] == '.';
  };
  return a == b || below(a, b) || below(b, a);
}

// In "550 5.1.1 user", position 0 fails because a dot must follow the first digit. Position 4
// passes: a blank before it, groups "1" and "1", a blank after, length 5. An alphanumeric or dot
// just before, or an alphanumeric just after, rejects a match, as in "v2.1.1" or "5.1.1a".
bool isStatusCode(std::string_view text, std::size_t at, std::size_t& length) {
  // class "." subject "." detail: 2, 4 or 5, then one to three digits twice.
  if (at >= text.size() || (text[at] != '2' && text[at] != '4' && text[at] != '5')) return false;
  if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '.')) return false;
  std::size_t i = at + 1;
  for (int group = 0; group < 2; ++group) {
    if (i >= text.size() || text[i] != '.') return false;
    const std::size_t digits = ++i;
    while (i < text.size() && i - digits < 3 && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == digits) return false;
  }
  if (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])))) return false;
  length = i - at;
  return true;
}

// Returns the leftmost code in the text, or empty when there is none.
std::string firstStatusCode(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t length = 0;
    if (isStatusCode(text, at, length)) return std::string(text.substr(at, length));
  }
  return {};
}

// The lines of a bounce's words about one recipient: the line that names
// it and the next two, where servers put the reason.
std::string_view linesAbout(std::string_view text, std::size_t at) {
  const auto start = text.rfind('\n', at);
  const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
  std::size_t to = from;
  for (int line = 0; line < 3 && to != std::string_view::npos && to < text.size(); ++line) {
    to = text.find('\n', to);
    if (to != std::string_view::npos) ++to;
  }
  return text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

// Each run of blanks becomes one space, with none kept at either end, and the result is cut to
// kMaxDetail bytes.
std::string collapsedBlanks(std::string_view text) {
  std::string words;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  if (words.size() > kMaxDetail) words.resize(kMaxDetail);
  return words;
}

// In record, verdicts only climb this order, so an answer outranks a bounce and a later delay
// cannot undo a delivery.
int rank(Verdict verdict) {
  switch (verdict) {
    case Verdict::waiting: return 0;
    case Verdict::noNews: return 1;
    case Verdict::delayed: return 2;
    case Verdict::relayed: return 3;
    case Verdict::delivered: return 4;
    case Verdict::bounced: return 5;
    case Verdict::answered: return 6;
  }
  return 0;
}

}  // namespace

// Bounced and answered always end tracking. Delivered and relayed end it only when answers cannot
// arrive here, and every other verdict never does.
bool isFinal(Verdict verdict, bool answersComeHere) {
  switch (verdict) {
    case Verdict::bounced:
    case Verdict::answered:
      return true;
    case Verdict::delivered:
    case Verdict::relayed:
      // An answer may still come, and it tells more.
      return !answersComeHere;
    default:
      return false;
  }
}

DeliveryTracker::DeliveryTracker(std::string messageId, std::vector<Recipient> recipients, bool answersComeHere)
    : messageId_(std::move(messageId)), answersComeHere_(answersComeHere) {
  // Addresses are lowered once here, so each later comparison with the lowered addresses from
  // reports is exact.
  for (auto& recipient : recipients)
    verdicts_.push_back({.row = recipient.row, .address = text::lowerAscii(recipient.address)});
}

void DeliveryTracker::record(std::string_view address, Verdict verdict, std::string status, std::string detail,
                             std::chrono::system_clock::time_point at, std::vector<std::size_t>& changed) {
  // Every row with this address is updated, but only when the new verdict ranks strictly higher;
  // an equal verdict keeps the first status and detail. One index can be pushed by several calls,
  // so take removes the duplicates.
  const std::string lower = text::lowerAscii(address);
  for (std::size_t i = 0; i < verdicts_.size(); ++i) {
    VendorVerdict& entry = verdicts_[i];
    if (entry.address != lower || rank(verdict) <= rank(entry.verdict)) continue;
    entry.verdict = verdict;
    entry.status = status;
    entry.detail = detail;
    entry.at = at;
    changed.push_back(i);
  }
}

std::vector<std::size_t> DeliveryTracker::take(std::string_view messageBytes,
                                               std::chrono::system_clock::time_point arrived) {
  std::vector<std::size_t> changed;
  // Without an ID nothing could name this mail, and an empty string would be found in every text.
  if (messageId_.empty()) return changed;
  const DeliveryReport report = readDeliveryReport(messageBytes);
  const auto mailed = [&](std::string_view address) {
    return std::any_of(verdicts_.begin(), verdicts_.end(), [&](const auto& v) { return v.address == address; });
  };
  switch (report.kind) {
    case DeliveryReport::Kind::deliveryStatus: {
      // A notice names the mail by the envelope ID it was sent with, or by
      // the Message-ID of the headers it returns; a notice about any other
      // mail says nothing about this one.
      if (report.envelopeId != messageId_ && report.returnedMessageId != messageId_) break;
      for (const auto& recipient : report.recipients) {
        const auto verdict = verdictOfAction(recipient.action);
        if (!verdict) continue;
        // Original-Recipient is used only when it is one of the tracked addresses; otherwise
        // Final-Recipient is passed on, and record ignores it if no row holds it.
        const std::string& address =
            mailed(recipient.originalRecipient) ? recipient.originalRecipient : recipient.finalRecipient;
        record(address, *verdict, recipient.status, recipient.diagnostic, arrived, changed);
      }
      break;
    }
    case DeliveryReport::Kind::bounceText: {
      // Only a bounce whose text contains this mail's ID counts; without "delay" or "warning" in
      // its subject it counts as final.
      if (report.wholeText.find(messageId_) == std::string::npos) break;
      // A bounce in words says a delay in its title.
      const std::string subject = text::lowerAscii(report.subject);
      const bool delay = subject.find("delay") != std::string::npos || subject.find("warning") != std::string::npos;
      // lowerAscii keeps every byte in place, so an offset found in words is the same offset in
      // noticeText for linesAbout.
      const std::string words = text::lowerAscii(report.noticeText);
      std::vector<std::string> named;
      for (const auto& entry : verdicts_) {
        // named makes each address count once, from its first mention.
        if (std::find(named.begin(), named.end(), entry.address) != named.end()) continue;
        const auto at = words.find(entry.address);
        if (at == std::string::npos) continue;
        named.push_back(entry.address);
        const std::string_view about = linesAbout(report.noticeText, at);
        record(entry.address, delay ? Verdict::delayed : Verdict::bounced, firstStatusCode(about),
               collapsedBlanks(about), arrived, changed);
      }
      // A bounce of a mail to one vendor need not name it.
      if (named.empty() && verdicts_.size() == 1) {
        // With no address named and a single row, the whole notice becomes the detail, and its
        // first code becomes the status.
        const std::string_view text = report.noticeText;
        record(verdicts_.front().address, delay ? Verdict::delayed : Verdict::bounced, firstStatusCode(text),
               collapsedBlanks(text), arrived, changed);
      }
      break;
    }
    case DeliveryReport::Kind::other: {
      if (!answersComeHere_) break;
      const bool repliesToIt = std::find(report.referencedIds.begin(), report.referencedIds.end(), messageId_) !=
                               report.referencedIds.end();
      const bool automaticNamingIt = report.automatic && report.wholeText.find(messageId_) != std::string::npos;
      // The message must either reply to the mail through its references or be automatic and quote
      // the ID.
      if (!repliesToIt && !automaticNamingIt) break;
      // Whose answer it is, by the domain it comes from.
      const std::string_view from = domainOf(report.fromAddress);
      // Each row whose domain is the sender's, or one above or below it, becomes answered, with
      // the subject as detail and no status.
      for (std::size_t i = 0; i < verdicts_.size(); ++i) {
        const std::string& address = verdicts_[i].address;
        if (sameMailDomain(from, domainOf(address)))
          record(address, Verdict::answered, {}, report.subject, arrived, changed);
      }
      break;
    }
  }
  // The same index can arrive more than once per message, so the list is sorted and made unique.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  return changed;
}

// Only rows still waiting become noNews, stamped with now; the others keep their verdict and time.
// The returned indexes are in ascending order.
std::vector<std::size_t> DeliveryTracker::endWatch(std::chrono::system_clock::time_point now) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < verdicts_.size(); ++i) {
    if (verdicts_[i].verdict != Verdict::waiting) continue;
    verdicts_[i].verdict = Verdict::noNews;
    verdicts_[i].at = now;
    changed.push_back(i);
  }
  return changed;
}

// True when every row is final under answersComeHere_, which includes a tracker with no rows.
bool DeliveryTracker::settled() const {
  return std::all_of(verdicts_.begin(), verdicts_.end(),
                     [&](const auto& entry) { return isFinal(entry.verdict, answersComeHere_); });
}

}  // namespace vusk::tracking
