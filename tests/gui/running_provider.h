#pragma once

// The private mail provider (tests/support/provider_service.py: Postfix for
// submission, Dovecot for log-ins and IMAP) run for one test of this
// process: started in a short folder of its own, read through its own
// tools, and stopped when the object goes, whatever the test did. Its
// watchdog stops it too should this process be killed.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace vusk::test {

class RunningProvider {
 public:
  // Why the service cannot run on this machine (not root; Postfix, Dovecot
  // or doveadm missing), or nothing when it can.
  static std::optional<std::string> whyItCannotRun();

  // Starts the service; an unknown user at a vendor's domain is taken at
  // RCPT and bounced to the account by the delivery. Throws
  // std::runtime_error with the script's words when it does not start.
  RunningProvider();
  ~RunningProvider();
  RunningProvider(const RunningProvider&) = delete;
  RunningProvider& operator=(const RunningProvider&) = delete;

  int submissionPort() const;  // STARTTLS before AUTH
  int imapsPort() const;       // IMAP over implicit TLS
  std::string caFile() const;  // the authority of both servers' certificate
  std::string account() const;
  std::string password() const;  // the account's, made anew at each start
  // The vendors' own mailboxes, by vendor row.
  const std::map<int, std::string>& vendorMailboxes() const { return vendorMailboxes_; }

  // Each message in the account's inbox, by UID, with its flags as Dovecot
  // keeps them ("\Seen \Deleted"), read without changing them.
  std::map<int, std::string> inboxFlags() const;
  // How many messages Postfix has logged as delivered into the account's
  // mailbox.
  int deliveriesToAccount() const;

 private:
  const std::string& value(const std::string& name) const;
  void stop() const;

  TempFolder scratch_{"vgp"};  // short: the service's folder holds UNIX sockets
  std::filesystem::path folder_;
  std::map<std::string, std::string> values_;  // the NAME=VALUE lines the start printed
  std::map<int, std::string> vendorMailboxes_;
};

}  // namespace vusk::test
