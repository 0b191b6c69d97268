#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "mail/net/channel.h"
#include "mail/secret_fault.h"
#include "mail/smtp_outcome.h"
#include "settings/settings.h"
#include "setup/account_saving.h"
#include "setup/server_proposal.h"

namespace vusk::workflow {

// The set-up dialog's fields as the user left them. Texts GB18030 as typed;
// the address and the host names must be ASCII to be taken. The ports are
// the fields' texts: the set-up checks them.
struct SetupFields {
  std::string address;
  std::string secret;  // the set-up wipes its copies once used
  std::string smtpHost;
  std::string smtpPort;
  mail::TlsMode smtpTls = mail::TlsMode::implicit;
  std::string imapHost;
  std::string imapPort;
  mail::TlsMode imapTls = mail::TlsMode::implicit;
};

// The field a fault is in (the dialog may put the focus there).
enum class SetupField { address, secret, smtpHost, smtpPort, smtpTls, imapHost, imapPort, imapTls };

// What the dialog's state line says: a value the window words with
// wording::describe.
struct SetupState {
  enum class Kind {
    enterAccount,        // at first: the address and the secret are asked for
    lookingUp,           // the servers for the address are being looked for
    proposedFromTable,   // the fields hold a provider table's servers: check them, then try
    proposedFromSrv,     // the fields hold the domain's SRV records' servers
    nothingProposed,     // nothing known for the domain: the user types the servers
    fieldInvalid,        // `field` cannot be used as it is; nothing tried
    tryingLogIn,         // the log-in is being tried
    logInFailed,         // `login` says why (the server's reason): nothing written, nothing stored
    askingKeepInFile,    // no keyring (`keyringProblem`): the user is asked whether the file may keep it
    keyringFailed,       // the keyring refused the secret: nothing written
    fileNotWritten,      // `write` says why
    notSaved,            // the user would not keep the secret in the file: nothing written
    saved,               // the keyring holds the secret and the file is written
    savedWithSecretInFile,  // the file, private to the user, holds the secret
    // The program's own OAuth 2.0 authorization (RFC 8628), for a provider
    // that takes nothing else when the deployer has configured a client:
    requestingAuthorization,    // the provider is asked for a code
    authorizeInBrowser,         // the user is to open `webAddress` and type `userCode` there; waiting for that
    authorizationFailed,        // `secret` says why (the provider's error, or the request's fault): nothing written
    authorizationNeedsKeyring,  // no keyring (`keyringProblem`), where alone the refresh token may live:
                                // nothing written
    savedWithAuthorization,     // the keyring holds the refresh token and the file is written
  };
  Kind kind = Kind::enterAccount;
  SetupField field = SetupField::address;                         // fieldInvalid
  mail::SmtpOutcome login{};                                      // logInFailed
  mail::KeyringProblem keyringProblem = mail::KeyringProblem::failed;  // askingKeepInFile, keyringFailed
  setup::WriteOutcome write{};                                    // fileNotWritten
  std::string userCode{};                                         // authorizeInBrowser
  std::string webAddress{};                                       // authorizeInBrowser
  mail::SecretFault secret{};                                     // authorizationFailed
};

// What the core needs from a set-up dialog (window/setup_dialog.h describes
// it). Calls marked "any thread" may come from the set-up's worker: the
// window carries them out on its own thread while the worker waits (its
// WorkerGate). The others come from the window's thread only.
class SetupPort {
 public:
  virtual ~SetupPort() = default;

  // The fields as they are now (window's thread).
  virtual SetupFields readFields() = 0;
  // Fills the six server fields (any thread); the address and the secret
  // are left as they are.
  virtual void showServers(const setup::AccountServers& servers) = 0;
  // Fills the address field (any thread): at the start of a set-up over a
  // file that already names an account, whose servers showServers fills.
  // A dialog that leaves the field empty at first may ignore it.
  virtual void showAddress(const std::string& address) { (void)address; }
  // The note line: what the provider wants for a log-in
  // (wording::describe(note); empty for none) (any thread).
  virtual void showNote(setup::ProviderNote note) = 0;
  // The state line (any thread).
  virtual void showState(const SetupState& state) = 0;
  // While a look-up or a log-in runs, the fields and "try and save" take
  // no input; Cancel always does (any thread).
  virtual void setBusy(bool busy) = 0;
  // A yes/no question: no keyring (`problem`), may the settings file,
  // readable by the user alone, keep the secret? Waits for the answer;
  // false for no, and once the dialog is closing (any thread).
  virtual bool askKeepSecretInFile(mail::KeyringProblem problem) = 0;
  // Opens the user's web browser at `address` (any thread, without waiting
  // for the browser): the provider's page of the authorization, an https
  // address. A browser that cannot be opened changes nothing: the state
  // line shows the address and the code all the same.
  virtual void openWebPage(const std::string& address) = 0;
  // The set-up is over (any thread, without waiting): `saved` when the file
  // is written, and the caller may go on to the main window with
  // AccountSetup::savedSettings(); false after Cancel.
  virtual void finish(bool saved) = 0;
};

struct AccountSetupOptions {
  // Where the settings go (setup::setupTargetFile).
  std::filesystem::path settingsFile;
  setup::ProposalSources proposalSources{};
  // Extra trusted CA certificates for the trial log-in (the ca_file of the
  // file being replaced, which stays in it); empty: the system's alone.
  std::string caFile;
  // The deployer's OAuth 2.0 client (the oauth_* keys of the file being
  // set up, settings::loadOAuthPreset). With one, an address whose provider
  // takes OAuth 2.0 alone is authorized in the browser instead of asking
  // for a secret; without, such a provider takes a typed access token.
  std::optional<settings::OAuthSettings> oauth;
  // Makes the trial log-in's connector; the sockets' unless set.
  std::function<std::unique_ptr<mail::Connector>()> makeConnector;
};

// The options for a set-up started by a program: the settings file it
// writes (setup::setupTargetFile: --config, else the file the program reads
// now, else the user's own), the extra CA of that file (a file set up again
// keeps its ca_file), the OAuth 2.0 client its oauth_* keys name, even in a
// file that names no account yet, the deployer's provider rows
// (`deployerTable`, may be null; it must outlive the set-up). Nothing when
// no place for the file can be named.
std::optional<AccountSetupOptions> accountSetupOptionsFor(const std::optional<std::filesystem::path>& configFile,
                                                          const std::filesystem::path& executableDir,
                                                          const setup::ProviderTable* deployerTable);

// The account set-up as screen-free code that a dialog drives: the address
// entered → the servers proposed (fields filled, the provider's note);
// "try and save" → the log-in tried on a worker → on success the secret
// stored in the keyring and the settings file written → finish(true). A
// failed log-in shows the server's reason, and nothing is written or
// stored. Without a keyring the user is asked whether the file may keep the
// secret, and the file is written only on yes.
//
// For a provider that takes OAuth 2.0 alone, with the deployer's client
// configured, "try and save" authorizes instead: the provider's code and
// page shown and the page opened, the wait for the user's answer there (the
// refresh token then in the keyring), the trial log-in with an access token
// fresh from it, the file written with its oauth_* keys and no secret. A
// refusal or a failed log-in leaves nothing written and no token stored.
class AccountSetup {
 public:
  AccountSetup(SetupPort& port, AccountSetupOptions options);
  // Stops and joins the worker (shutDown).
  ~AccountSetup();
  AccountSetup(const AccountSetup&) = delete;
  AccountSetup& operator=(const AccountSetup&) = delete;

  // The dialog is shown (window's thread): the state line asks for the
  // account. Over a settings file that loads (a set-up asked for later),
  // its account's address and servers fill the fields first.
  void start();
  // The address field was left or confirmed (window's thread): when its
  // domain differs from the last one proposed for, the proposal is looked
  // for on a worker, then the fields and the note are filled.
  void addressEntered();
  // "Try and save" (window's thread): the fields are checked, then the
  // log-in is tried and the account saved on a worker. Ignored while busy.
  void trySave();
  // Whether "try and save" for `address` authorizes in the browser rather
  // than take the secret field (window's thread): its provider's proposal
  // takes OAuth 2.0 alone and the deployer's client is configured.
  bool authorizesInBrowser(std::string_view address) const;
  // Cancel or the close box (window's thread): a look-up or log-in under
  // way is given up, nothing is written, and finish(false) follows.
  void cancel();

  // Gives up what runs and joins the worker; the window calls it after its
  // WorkerGate has let go of every waiting call (window's thread).
  void shutDown();

  // Whether a look-up or a log-in is under way (any thread). It turns false
  // only after the worker's last call on the port (setBusy(false) comes
  // before it).
  bool busy() const;
  // The settings as written and read back, once saved (any thread).
  std::optional<settings::Settings> savedSettings() const;

 private:
  void proposeWorker(std::string address);
  void saveWorker(const SetupFields& fields, const setup::AccountServers& servers);
  // The file is written: read back as the program will read it (what the
  // main window starts with), then `savedState` and the set-up is over.
  void finishWithFile(SetupState::Kind savedState);
  void authorizeWorker(const std::string& address, const setup::AccountServers& servers);
  void showAuthorizationFault(const mail::SecretFault& fault);
  bool authorizesInBrowser(mail::AuthMechanism auth) const;
  void startWorker(std::function<void()> work);
  struct Idle;

  SetupPort& port_;
  const AccountSetupOptions options_;
  std::string proposedDomain_;  // window's thread

  // The last proposal's mechanism and note, which no field shows.
  mail::AuthMechanism proposedAuth_ = mail::AuthMechanism::automatic;
  setup::ProviderNote proposedNote_ = setup::ProviderNote::none;

  mutable std::mutex mutex_;
  std::optional<settings::Settings> saved_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> stop_{false};
  std::jthread worker_;
};

// The fields checked and made into the account's servers, with the
// mechanism and note of the proposal they were filled from; `fault` names
// the first field that cannot be used: an address that is no plain ASCII
// address with a mail domain, an empty secret or one with a control
// character (unless `secretNeeded` is false: the log-in takes none), a host
// that is no host name or IP address, a port outside 1..65535, an IMAP mode
// of none.
std::optional<setup::AccountServers> serversOf(const SetupFields& fields, mail::AuthMechanism auth,
                                               setup::ProviderNote note, SetupField& fault, bool secretNeeded = true);

}  // namespace vusk::workflow
