// Messages that arrive in the account's mailbox, as anyone may write them:
// the input is the message. It is read as a report, then given to a
// tracker of a mail with three recipients.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tracking/delivery_report.h"
#include "tracking/delivery_tracker.h"

using namespace vusk::tracking;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const DeliveryReport report = readDeliveryReport(bytes);
  // What the reader promises whatever the bytes were: bounded texts, and
  // a status part only in a report of that kind.
  if (report.wholeText.size() > 600 * 1024 || report.noticeText.size() > 600 * 1024) std::abort();
  if (!report.recipients.empty() && report.kind != DeliveryReport::Kind::deliveryStatus) std::abort();
  if (report.recipients.size() > 256 || report.referencedIds.size() > 128) std::abort();

  const std::string id = "0123456789abcdef0123456789abcdef@provider.test";
  DeliveryTracker tracker(id, {{1, "a@vendor-a.test"}, {2, "b@vendor-b.test"}, {3, "c@vendor-c.test"}}, true);
  const auto now = std::chrono::system_clock::now();
  const auto changed = tracker.take(bytes, now);
  for (const auto index : changed)
    if (index >= tracker.verdicts().size() || tracker.verdicts()[index].verdict == Verdict::waiting) std::abort();
  tracker.endWatch(now);
  for (const auto& verdict : tracker.verdicts())
    if (verdict.verdict == Verdict::waiting || verdict.detail.size() > 600 * 1024) std::abort();
  return 0;
}
