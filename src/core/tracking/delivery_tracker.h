#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::tracking {

// What is known of one vendor's copy, from the least to the most telling:
// a later verdict replaces an earlier one only when it tells more.
enum class Verdict {
  waiting,    // nothing yet
  noNews,     // the watch ended with nothing: sent, and no bounce came in time
  delayed,    // a server is still trying (status given)
  relayed,    // taken by a server that sends no further notices
  delivered,  // the vendor's server put it in the mailbox
  bounced,    // refused by a server after ours took it (status and words given)
  answered,   // the vendor wrote back (subject given; it often holds a ticket number)
};

// A verdict that no later notice can change: the watch may end once every
// vendor has one.
bool isFinal(Verdict verdict, bool answersComeHere);

struct VendorVerdict {
  int row = 0;          // the vendor's row in the directory
  std::string address;  // the mailbox its copy was sent to
  Verdict verdict = Verdict::waiting;
  std::string status{};  // an enhanced status code ("5.1.1"), where one was given
  std::string detail{};  // the server's words, or an answer's subject (raw bytes; GB18030 for a subject)
  std::chrono::system_clock::time_point at{};  // when the message that told it arrived
};

// One sent submission's verdicts: every message that arrives in the
// account's mailbox is read, and only what names this mail (its Message-ID
// as envelope ID, in the returned headers, quoted in a bounce, or answered
// to) changes a verdict.
class DeliveryTracker {
 public:
  struct Recipient {
    int row = 0;
    std::string address;
  };

  // `answersComeHere`: the mail's answers go to this account (no reply
  // address given, or the account's own), so answers are looked for too.
  DeliveryTracker(std::string messageId, std::vector<Recipient> recipients, bool answersComeHere);

  // Reads one arrived message; returns the indexes of the verdicts it
  // changed.
  std::vector<std::size_t> take(std::string_view messageBytes, std::chrono::system_clock::time_point arrived);

  // At the end of the watch: every vendor still waiting has had no news.
  std::vector<std::size_t> endWatch(std::chrono::system_clock::time_point now);

  // True when every verdict is final.
  bool settled() const;

  const std::vector<VendorVerdict>& verdicts() const { return verdicts_; }
  const std::string& messageId() const { return messageId_; }

 private:
  // Sets the verdict of every vendor mailed at `address` (a mailbox may be
  // shared by rows) where it tells more than the one there.
  void record(std::string_view address, Verdict verdict, std::string status, std::string detail,
              std::chrono::system_clock::time_point at, std::vector<std::size_t>& changed);

  std::string messageId_;
  bool answersComeHere_;
  std::vector<VendorVerdict> verdicts_;
};

}  // namespace vusk::tracking
