#include "workflow/account_setup.h"

#include <charconv>

#include "credentials/keyring.h"
#include "credentials/oauth_authorization.h"
#include "credentials/oauth_secret_source.h"
#include "mail/net/host_names.h"
#include "mail/smtp/secret_text.h"

namespace vusk::workflow {
namespace {

bool hasControlOrNonAscii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return true;
  }
  return false;
}

bool hasControl(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::optional<int> portOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int port = 0;
  const auto [rest, status] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || status != std::errc() || rest != text.data() + text.size() || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

// A host as the settings keep it: a host name or an address, blanks
// around it dropped.
std::optional<std::string> hostOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || hasControlOrNonAscii(text)) return std::nullopt;
  return mail::connectableHost(text);
}

bool isOAuthMechanism(mail::AuthMechanism auth) {
  return auth == mail::AuthMechanism::xoauth2 || auth == mail::AuthMechanism::oauthbearer;
}

}  // namespace

std::optional<setup::AccountServers> serversOf(const SetupFields& fields, mail::AuthMechanism auth,
                                               setup::ProviderNote note, SetupField& fault, bool secretNeeded) {
  const std::string& address = fields.address;
  if (hasControlOrNonAscii(address) || address.starts_with('@') || !settings::isSettingsAddress(address)) {
    fault = SetupField::address;
    return std::nullopt;
  }
  // A secret with a control character is no secret: the log-in could not
  // send it whole, and the settings and the keyring refuse it.
  if (secretNeeded && (fields.secret.empty() || hasControl(fields.secret))) {
    fault = SetupField::secret;
    return std::nullopt;
  }
  setup::AccountServers servers;
  servers.auth = auth;
  servers.note = note;
  const auto smtpHost = hostOf(fields.smtpHost);
  if (!smtpHost) {
    fault = SetupField::smtpHost;
    return std::nullopt;
  }
  servers.smtpHost = *smtpHost;
  const auto smtpPort = portOf(fields.smtpPort);
  if (!smtpPort) {
    fault = SetupField::smtpPort;
    return std::nullopt;
  }
  servers.smtpPort = *smtpPort;
  servers.smtpTls = fields.smtpTls;
  const auto imapHost = hostOf(fields.imapHost);
  if (!imapHost) {
    fault = SetupField::imapHost;
    return std::nullopt;
  }
  servers.imapHost = *imapHost;
  const auto imapPort = portOf(fields.imapPort);
  if (!imapPort) {
    fault = SetupField::imapPort;
    return std::nullopt;
  }
  servers.imapPort = *imapPort;
  if (fields.imapTls == mail::TlsMode::none) {
    fault = SetupField::imapTls;
    return std::nullopt;
  }
  servers.imapTls = fields.imapTls;
  return servers;
}

std::optional<AccountSetupOptions> accountSetupOptionsFor(const std::optional<std::filesystem::path>& configFile,
                                                          const std::filesystem::path& executableDir,
                                                          const setup::ProviderTable* deployerTable) {
  const auto target = setup::setupTargetFile(configFile, executableDir);
  if (!target) return std::nullopt;
  AccountSetupOptions options;
  options.settingsFile = *target;
  options.proposalSources.deployerTable = deployerTable;
  // The trial log-in trusts what the program will trust with this file.
  std::string ignored;
  if (const auto existing = settings::loadSettingsFile(*target, ignored)) options.caFile = existing->tls.caFile;
  // A deployer may ship the file with the program's OAuth 2.0 client (and
  // the authority its provider is trusted with) before any account is in
  // it: read for those keys alone. Faulty ones configure nothing; the file
  // says what is wrong with them once the program reads it whole.
  if (const auto preset = settings::loadOAuthPreset(*target, ignored)) {
    if (preset->oauth.provider != settings::OAuthProvider::none) options.oauth = preset->oauth;
    if (options.caFile.empty()) options.caFile = preset->caFile;
  }
  return options;
}

AccountSetup::AccountSetup(SetupPort& port, AccountSetupOptions options) : port_(port), options_(std::move(options)) {}

AccountSetup::~AccountSetup() { shutDown(); }

void AccountSetup::start() {
  std::string ignored;
  if (const auto existing = settings::loadSettingsFile(options_.settingsFile, ignored)) {
    setup::AccountServers servers;
    servers.smtpHost = existing->host;
    servers.smtpPort = existing->port;
    servers.smtpTls = existing->tls.mode;
    servers.imapHost = existing->imapHost;
    servers.imapPort = existing->imapPort;
    servers.imapTls = existing->imapTls;
    servers.auth = existing->auth;
    if (const auto domain = setup::domainOf(existing->mailbox)) proposedDomain_ = *domain;
    {
      std::lock_guard lock(mutex_);
      proposedAuth_ = existing->auth;
    }
    port_.showAddress(existing->mailbox);
    port_.showServers(servers);
    if (authorizesInBrowser(existing->auth)) port_.showNote(setup::ProviderNote::browserAuthorization);
  }
  port_.showState({SetupState::Kind::enterAccount});
}

void AccountSetup::addressEntered() {
  if (busy_) return;
  SetupFields fields = port_.readFields();
  mail::wipe(fields.secret);
  const auto domain = setup::domainOf(fields.address);
  // The same domain again: the fields may hold the user's own changes.
  if (!domain || *domain == proposedDomain_) return;
  proposedDomain_ = *domain;
  busy_ = true;
  port_.setBusy(true);
  port_.showState({SetupState::Kind::lookingUp});
  startWorker([this, address = fields.address] { proposeWorker(address); });
}

void AccountSetup::proposeWorker(std::string address) {
  const setup::ServerProposal proposal = setup::proposeServers(address, options_.proposalSources);
  if (stop_) return;
  {
    std::lock_guard lock(mutex_);
    proposedAuth_ = proposal.servers.auth;
    proposedNote_ = proposal.servers.note;
  }
  port_.showServers(proposal.servers);
  // No secret to type where the program authorizes itself: the note says
  // so instead of asking for an access token.
  port_.showNote(authorizesInBrowser(proposal.servers.auth) ? setup::ProviderNote::browserAuthorization
                                                            : proposal.servers.note);
  using Source = setup::ServerProposal::Source;
  const SetupState::Kind said = proposal.source == Source::none  ? SetupState::Kind::nothingProposed
                                : proposal.source == Source::srv ? SetupState::Kind::proposedFromSrv
                                                                 : SetupState::Kind::proposedFromTable;
  port_.showState({said});
  // Free before the fields take input again, so that a click the moment
  // they do is not ignored as one made while busy (startWorker: the next
  // worker waits for this one's last call on the window).
  busy_ = false;
  port_.setBusy(false);
}

void AccountSetup::trySave() {
  if (busy_) return;
  SetupFields fields = port_.readFields();
  mail::AuthMechanism auth = mail::AuthMechanism::automatic;
  setup::ProviderNote note = setup::ProviderNote::none;
  // The proposal's mechanism holds for its own domain only: an address
  // changed since (and not yet looked up) logs in the usual way.
  if (setup::domainOf(fields.address) == std::optional<std::string>(proposedDomain_)) {
    std::lock_guard lock(mutex_);
    auth = proposedAuth_;
    note = proposedNote_;
  }
  const bool authorize = authorizesInBrowser(auth);
  // The log-in through the browser takes no secret: whatever the field
  // holds goes unused.
  if (authorize) mail::wipe(fields.secret);
  SetupField fault = SetupField::address;
  const auto servers = serversOf(fields, auth, note, fault, !authorize);
  if (!servers) {
    mail::wipe(fields.secret);
    SetupState state{SetupState::Kind::fieldInvalid};
    state.field = fault;
    port_.showState(state);
    return;
  }
  busy_ = true;
  port_.setBusy(true);
  if (authorize) {
    port_.showState({SetupState::Kind::requestingAuthorization});
    startWorker([this, address = fields.address, servers = *servers] { authorizeWorker(address, servers); });
    return;
  }
  port_.showState({SetupState::Kind::tryingLogIn});
  startWorker([this, fields = std::move(fields), servers = *servers]() mutable {
    saveWorker(fields, servers);
    mail::wipe(fields.secret);
  });
}

// Whatever ends a worker's attempt, the dialog takes input again (unless it
// is going, when the port ignores the call).
struct AccountSetup::Idle {
  AccountSetup& setup;
  ~Idle() {
    // As in proposeWorker: free first, then the fields take input.
    setup.busy_ = false;
    if (!setup.stop_) setup.port_.setBusy(false);
  }
};

void AccountSetup::saveWorker(const SetupFields& fields, const setup::AccountServers& servers) {
  const Idle idle{*this};
  const std::string& secret = fields.secret;
  const mail::SmtpOutcome login =
      setup::tryLogIn(fields.address, servers, secret, options_.caFile,
                      options_.makeConnector ? options_.makeConnector() : nullptr, &stop_);
  if (stop_) return;
  if (!login.succeeded()) {
    SetupState state{SetupState::Kind::logInFailed};
    state.login = login;
    port_.showState(state);
    return;
  }
  setup::SecretPlace place = setup::SecretPlace::keyring;
  setup::SaveOutcome saved = setup::saveAccount(options_.settingsFile, fields.address, servers, secret, place);
  if (saved.kind == setup::SaveOutcome::Kind::keyringUnavailable) {
    // Never silently: the user says whether the file may keep it.
    SetupState asking{SetupState::Kind::askingKeepInFile};
    asking.keyringProblem = saved.keyringProblem;
    port_.showState(asking);
    const bool keep = port_.askKeepSecretInFile(saved.keyringProblem);
    if (stop_) return;
    if (!keep) {
      port_.showState({SetupState::Kind::notSaved});
      return;
    }
    place = setup::SecretPlace::settingsFile;
    saved = setup::saveAccount(options_.settingsFile, fields.address, servers, secret, place);
  }
  switch (saved.kind) {
    case setup::SaveOutcome::Kind::saved:
      break;
    case setup::SaveOutcome::Kind::keyringUnavailable:
    case setup::SaveOutcome::Kind::keyringFailed: {
      SetupState state{SetupState::Kind::keyringFailed};
      state.keyringProblem = saved.keyringProblem;
      port_.showState(state);
      return;
    }
    case setup::SaveOutcome::Kind::fileNotWritten: {
      SetupState state{SetupState::Kind::fileNotWritten};
      state.write = saved.write;
      port_.showState(state);
      return;
    }
  }
  finishWithFile(place == setup::SecretPlace::keyring ? SetupState::Kind::saved
                                                      : SetupState::Kind::savedWithSecretInFile);
}

void AccountSetup::finishWithFile(SetupState::Kind savedState) {
  // What the main window will start with: the file as the program reads it.
  std::string error;
  auto loaded = settings::loadSettingsFile(options_.settingsFile, error);
  if (!loaded) {
    SetupState state{SetupState::Kind::fileNotWritten};
    state.write = {setup::WriteOutcome::Kind::doesNotLoad, error};
    port_.showState(state);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    saved_ = std::move(loaded);
  }
  port_.showState({savedState});
  port_.finish(true);
}

bool AccountSetup::authorizesInBrowser(mail::AuthMechanism auth) const {
  return options_.oauth && isOAuthMechanism(auth);
}

bool AccountSetup::authorizesInBrowser(std::string_view address) const {
  if (setup::domainOf(address) != std::optional<std::string>(proposedDomain_)) return false;
  std::lock_guard lock(mutex_);
  return authorizesInBrowser(proposedAuth_);
}

void AccountSetup::authorizeWorker(const std::string& address, const setup::AccountServers& servers) {
  const Idle idle{*this};
  // The account as the log-in will read it from the file: the refresh
  // token's keyring entry, the provider's endpoints and the trust are the
  // same ones.
  settings::Settings account;
  account.mailbox = address;
  account.host = servers.smtpHost;
  account.port = servers.smtpPort;
  account.tls = {servers.smtpTls, options_.caFile};
  account.auth = servers.auth;
  account.oauth = *options_.oauth;
  const credentials::KeyringEntry entry = credentials::refreshTokenEntryOf(account);

  // The refresh token can live in the keyring alone: without one the user
  // is told so before being sent to the provider's page for nothing.
  const credentials::KeyringOutcome probe = credentials::readSecret(entry, &stop_);
  if (stop_) return;
  if (probe.kind == credentials::KeyringOutcome::Kind::unavailable) {
    SetupState state{SetupState::Kind::authorizationNeedsKeyring};
    state.keyringProblem = probe.problem;
    port_.showState(state);
    return;
  }

  credentials::OAuthAuthorization authorization(account);
  auto started = authorization.start(&stop_);
  if (stop_) return;
  if (const auto* fault = std::get_if<mail::SecretFault>(&started)) {
    showAuthorizationFault(*fault);
    return;
  }
  const oauth::DeviceCode& code = std::get<oauth::DeviceCode>(started);
  SetupState waiting{SetupState::Kind::authorizeInBrowser};
  waiting.userCode = code.userCode;
  waiting.webAddress = code.verificationUri;
  port_.showState(waiting);
  // The page with the code in it where the provider gives one: the user
  // then only confirms.
  port_.openWebPage(code.verificationUriComplete.empty() ? code.verificationUri : code.verificationUriComplete);
  const auto refused = authorization.finish(code, &stop_);
  // Nothing of a set-up that did not end saved stays behind: a refresh
  // token stored by now goes with it.
  const auto forget = [&] { credentials::removeSecret(entry); };
  if (stop_) {
    if (!refused) forget();
    return;
  }
  if (refused) {
    showAuthorizationFault(*refused);
    return;
  }

  port_.showState({SetupState::Kind::tryingLogIn});
  const mail::SmtpOutcome login =
      setup::tryLogIn(address, servers, {}, options_.caFile, options_.makeConnector ? options_.makeConnector() : nullptr,
                      &stop_, std::make_shared<credentials::OAuthSecretSource>(account));
  if (stop_ || !login.succeeded()) {
    forget();
    if (stop_) return;
    SetupState state{SetupState::Kind::logInFailed};
    state.login = login;
    port_.showState(state);
    return;
  }
  const setup::WriteOutcome written = setup::saveAuthorizedAccount(options_.settingsFile, address, servers);
  if (!written.succeeded()) {
    SetupState state{SetupState::Kind::fileNotWritten};
    state.write = written;
    port_.showState(state);
    return;
  }
  finishWithFile(SetupState::Kind::savedWithAuthorization);
}

void AccountSetup::showAuthorizationFault(const mail::SecretFault& fault) {
  if (fault.kind == mail::SecretFault::Kind::keyringUnavailable) {
    SetupState state{SetupState::Kind::authorizationNeedsKeyring};
    state.keyringProblem = fault.keyringProblem;
    port_.showState(state);
    return;
  }
  SetupState state{SetupState::Kind::authorizationFailed};
  state.secret = fault;
  port_.showState(state);
}

void AccountSetup::cancel() {
  // No join here: the worker may be waiting on this very thread through the
  // window's gate. The window lets it go, then calls shutDown.
  stop_ = true;
  port_.finish(false);
}

void AccountSetup::shutDown() {
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

bool AccountSetup::busy() const { return busy_; }

std::optional<settings::Settings> AccountSetup::savedSettings() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

void AccountSetup::startWorker(std::function<void()> work) {
  // The last worker has ended its work (busy_ was false) but may still be
  // in its last call on the window, which waits for this very thread: the
  // new worker joins it, not the window's thread. Its "take input" may
  // have come after this call's setBusy(true), so busy is said again.
  worker_ = std::jthread([this, previous = std::move(worker_), work = std::move(work)]() mutable {
    if (previous.joinable()) {
      previous.join();
      if (!stop_) port_.setBusy(true);
    }
    work();
  });
}

}  // namespace vusk::workflow
