#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/net/channel.h"
#include "mail/mime/mail_attachment.h"
#include "defaults.h"
#include "mail/smtp/smtp_dialogue.h"
#include "mail/smtp/session_opening.h"
#include "mail/smtp_outcome.h"
#include "mail/smtp/smtp_transaction.h"

namespace vusk::mail {

// One mail as the caller hands it over. Texts (subject, body, addresses)
// are GBK byte strings; the address lists take "," and ";" between
// mailboxes. An absent `replyTo` means the sender; an empty one writes no
// Reply-To line. Each text goes out under the label its bytes need.
struct MailRequest {
  std::string subject{};
  std::string body{};
  std::string to{};
  std::string cc{};
  std::string bcc{};
  std::string sender{};
  std::optional<std::string> replyTo{};
  std::vector<MailAttachment> attachments{};
};

// The one SMTP client connection of the program: it logs in, keeps the
// session, opens a new one when the server has ended an idle session, and
// sends one mail at a time. Each send carries its whole message, so nothing
// of one mail stays behind for the next.
//
// The public operations are serialised by a lock: a second caller waits for
// the first. abort() needs no lock and makes a blocked operation return at
// once; it is meant for a program that is closing.
class SmtpConnection {
 public:

  explicit SmtpConnection(std::unique_ptr<Connector> connector = makeSocketConnector());
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Opens the connection and logs in: greeting, EHLO with AUTH (or HELO
  // when there is nothing to authenticate), over the TLS the caller chose.
  // Closes an open connection first. The port defaults to 25, or 465 for
  // implicit TLS. `method` names the mechanism and, where the secret is not
  // `password`, the source it is fetched from before this and every later
  // log-in of the session.
  SmtpOutcome connectSmtpServer(const TlsSettings& tls, const std::string& host, std::optional<int> port = {},
                                const std::string& loginName = {}, const std::string& password = {},
                                std::optional<int> replyTimeoutMs = {}, const LogInMethod& method = {});

  // QUIT and close; true when the server answered 221.
  bool disconnectSmtpServer();

  // Sends one mail: checks its addresses, then MAIL FROM, RCPT TO, DATA
  // and the message. Succeeds only on the server's positive answer to the
  // final dot.
  SmtpOutcome sendMail(MailRequest mail);

  // Makes every blocked and later operation fail at once. Any thread.
  void abort();

  // For a program that is closing: disconnectSmtpServer when the connection
  // is idle or becomes so within `grace`; otherwise aborts the operation
  // under way first (no QUIT can then be sent). Returns the QUIT outcome.
  bool shutdown(std::chrono::milliseconds grace);

  // True from a successful log-in until disconnectSmtpServer, also while a
  // session the server ended waits to be opened again.
  bool connected() const;
  // The outcome of the last log-in or send, and the code of the reply
  // that decided it (-1 when none came).
  SmtpOutcome lastOutcome() const;
  int lastReplyCode() const;
  // The largest message the server of the last successful log-in takes,
  // when its EHLO reply named one (SIZE). Does not wait for an operation
  // under way, so a window can ask while a send runs.
  std::optional<std::uint64_t> serverSizeLimit() const;
  // A technical detail of the last connection failure (TLS, name lookup)
  // beside the outcome; never holds a credential.
  std::string lastDetail() const;

  // The silence allowed for the answer to a whole message (10 minutes
  // unless set); every other reply has the reply time-out of the log-in.
  void setFinalReplyTimeout(std::chrono::milliseconds timeout);

  // The clock of the Date line (tests fix it).
  void setClock(LocalClock clock);

  void setProgressCallback(ProgressCallback callback);

 private:
  // Whether a session is wanted, and whether it is there.
  enum class Session {
    none,  // never logged in, or disconnected
    open,  // logged in; the dialogue is open
    lost,  // logged in, but the server ended the session or it fell out
           // of step: the next send opens a new one first
  };

  // The steps below run with mutex_ held.
  SmtpOutcome open(const SessionSettings& settings);
  bool closeSession();
  // Before a new transaction: opens a new session once when the last one
  // was lost or the server has ended it while idle.
  SmtpOutcome ensureSessionOpen();
  SmtpOutcome finish(SmtpOutcome outcome);

  mutable std::mutex mutex_;
  std::unique_ptr<Connector> connector_;
  SmtpDialogue dialogue_;
  Session session_ = Session::none;
  std::optional<SessionSettings> lastSession_;  // of the last successful log-in
  ServerCapabilities capabilities_;              // of the session open now
  // capabilities_.sizeLimit of the last successful log-in (0: none), for
  // serverSizeLimit() without the lock an operation holds.
  std::atomic<std::uint64_t> knownSizeLimit_{0};
  SmtpOutcome lastOutcome_ = SmtpOutcome::of(SmtpOutcome::Kind::notConnected);
  int lastReplyCode_ = -1;
  std::string lastDetail_;
  // Raised by abort(): also ends the fetch of a secret under way.
  std::atomic<bool> aborted_{false};
  LocalClock clock_;
  ProgressCallback progress_;
};

}  // namespace vusk::mail
