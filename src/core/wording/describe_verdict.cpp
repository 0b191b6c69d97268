// Verdicts after a send, and the end of the mailbox watch, in the system's words.
#include "tracking/tracking_texts.h"
#include "vendors/vendor_directory.h"
#include "wording/describe.h"

namespace vusk::wording {

namespace texts = tracking::texts;
using tracking::Verdict;
using WatchKind = mail::imap::WatchOutcome::Kind;

std::string describe(const tracking::VendorVerdict& verdict, int watchedMinutes) {
  std::string text;
  switch (verdict.verdict) {
    case Verdict::waiting: return std::string(texts::kVerdictWaiting);
    case Verdict::noNews:
      return std::string(texts::kVerdictNoNewsBefore) + std::to_string(watchedMinutes) + std::string(texts::kVerdictNoNewsAfter);
    case Verdict::delayed: text = texts::kVerdictDelayed; break;
    case Verdict::relayed: text = texts::kVerdictRelayed; break;
    case Verdict::delivered: text = texts::kVerdictDelivered; break;
    case Verdict::bounced: text = texts::kVerdictBounced; break;
    case Verdict::answered: text = texts::kVerdictAnswered; break;
  }
  // A delivery's own words say nothing the verdict does not.
  if (verdict.verdict == Verdict::delivered || verdict.verdict == Verdict::relayed) return text;
  if (!verdict.status.empty()) text += " " + visibleText(verdict.status);
  if (!verdict.detail.empty()) text += ": " + visibleText(verdict.detail);
  return text;
}

std::string describe(const mail::imap::WatchOutcome& outcome) {
  std::string text;
  switch (outcome.kind) {
    case WatchKind::ended: return std::string(texts::kWatchEnded);
    case WatchKind::stopped: return std::string(texts::kWatchStopped);
    case WatchKind::socketFailed:
    case WatchKind::connectFailed: text = texts::kWatchNotConnected; break;
    case WatchKind::secureChannelFailed: text = texts::kWatchNotSecure; break;
    case WatchKind::loginRefused: text = texts::kWatchLoginRefused; break;
    case WatchKind::secretUnavailable:
      return std::string(texts::kWatchNoSecret) + " " + visibleText(outcome.host) + ": " +
             describe(outcome.secretFault);
    case WatchKind::mailboxUnavailable: text = texts::kWatchNoInbox; break;
    case WatchKind::serverFault: text = texts::kWatchServerFault; break;
  }
  if (!outcome.host.empty()) text += " " + visibleText(outcome.host);
  if (!outcome.text.empty()) text += ": " + visibleText(outcome.text);
  return text;
}

std::string describeWatching(int watchMinutes) {
  return std::string(texts::kWatchingBefore) + std::to_string(watchMinutes) + std::string(texts::kWatchingAfter);
}

std::array<std::string, 3> resultCells(const tracking::VendorVerdict& verdict, int watchedMinutes) {
  return {std::string(vendors::vendorAt(verdict.row).caption), visibleText(verdict.address),
          describe(verdict, watchedMinutes)};
}

}  // namespace vusk::wording
