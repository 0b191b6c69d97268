#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/channel.h"
#include "mail/mail_message.h"
#include "mail/smtp_reply.h"

namespace vusk::mail {

// The one SMTP client connection of the program and the message being
// assembled for it.
//
// Texts (subject, body, addresses, reasons) are GBK byte strings; paths are
// native. The public operations are serialised by a lock: a second caller
// waits for the first. abort() needs no lock and makes a blocked operation
// return at once; it is meant for a program that is closing.
class SmtpConnection {
 public:
  static constexpr int kDefaultReplyTimeoutMs = 2000;
  static constexpr int kSmtpPort = 25;
  static constexpr int kSmtpsPort = 465;

  explicit SmtpConnection(std::unique_ptr<Connector> connector = makeSocketConnector());
  ~SmtpConnection();
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  // Opens the connection and logs in: greeting, EHLO with AUTH LOGIN or
  // PLAIN (or HELO when there is nothing to authenticate), over the TLS the
  // caller chose. Closes an open connection first. The port defaults to 25,
  // or 465 for implicit TLS.
  bool connectSmtpServer(const TlsSettings& tls, const std::string& host, std::optional<int> port = {},
                         const std::string& loginName = {}, const std::string& password = {},
                         std::optional<int> replyTimeoutMs = {});

  // QUIT and close; true when the server answered 221.
  bool disconnectSmtpServer();

  // Reads and encodes the file and keeps it for the next sendMail; refuses a
  // file of more than `maxBytes`.
  bool addAttachmentFile(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);

  // Sends one message with the attachments added since the last send. The
  // result is empty on success, else the reason. `replyTo` defaults to the
  // sender; an empty one writes no Reply-To line. `charset` names the
  // encoding of non-ASCII subject and body bytes. Empties the message.
  std::string sendMail(const std::string& subject, const std::string& body, const std::string& to,
                       const std::string& cc, const std::string& bcc, const std::string& sender,
                       const std::optional<std::string>& replyTo = std::nullopt,
                       std::string_view charset = kDefaultCharset);

  // Makes every blocked and later operation fail at once. Any thread.
  void abort();

  // For a program that is closing: disconnectSmtpServer when the connection
  // is idle or becomes so within `grace`; otherwise aborts the operation
  // under way first (no QUIT can then be sent). Returns the QUIT outcome.
  bool shutdown(std::chrono::milliseconds grace);

  bool connected() const;
  int lastReplyCode() const;
  std::string lastReason() const;
  // A technical detail of the last connection failure (TLS, name lookup)
  // beside the reason; never holds a credential.
  std::string lastDetail() const;

  // The clock of the Date line (tests fix it).
  void setClock(LocalClock clock);

  // Told, on the sending thread, how many bytes of the message data (all
  // that follows DATA) have been written so far and how many there are in
  // all: once with 0 before the first byte, then as the data goes out.
  using ProgressCallback = std::function<void(std::uint64_t written, std::uint64_t total)>;
  void setProgressCallback(ProgressCallback callback);

 private:
  struct SessionSettings {
    TlsSettings tls;
    std::string host;
    int port = kSmtpPort;
    std::string loginName;
    std::string password;
  };
  enum class LoginResult { ok, refused, insecure, unanswered };

  // The steps below run with mutex_ held.
  bool openSession(const SessionSettings& settings);
  bool closeSession();
  void dropChannel();
  LoginResult logIn(const std::string& greetingName, const SessionSettings& settings, bool& heloNeeded);
  bool upgradeToTls(const std::string& greetingName);
  bool authenticateLogin(const SessionSettings& settings);
  bool authenticatePlain(const SessionSettings& settings);
  bool sendText(std::string_view bytes);
  // sendText in slices, reporting progress after each.
  bool sendData(std::string_view bytes, std::uint64_t& written, std::uint64_t total);
  // The line-mode base64 of `bytes`, encoded slice by slice as it is written.
  bool sendBase64(std::string_view bytes, std::uint64_t& written, std::uint64_t total);
  bool waitReply(int expectedCode);
  std::optional<std::string> findReplyKeyword(std::string_view word) const;
  // Before a new transaction: reconnects once when the server has closed
  // the idle session. The failure reason, or nothing when ready.
  std::optional<std::string> ensureSessionOpen();
  bool sessionClosedByServer();
  std::string runTransaction();
  std::string withoutSecrets(std::string text) const;
  void forgetSecrets();
  std::string abortTransaction(std::string reason);

  mutable std::mutex mutex_;
  std::unique_ptr<Connector> connector_;
  std::unique_ptr<Channel> channel_;
  bool connected_ = false;
  int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
  SmtpReply reply_;
  std::string lastReason_;
  std::string lastDetail_;
  MailMessage message_;
  std::optional<SessionSettings> lastSession_;  // of the last successful opening
  ProgressCallback progress_;
  // The password and its encodings, kept out of every reason.
  std::vector<std::string> secrets_;
};

// The host name the client greets with: the machine's name (at most 100
// bytes), or "localhost" when it has none.
std::string localGreetingName();

}  // namespace vusk::mail
