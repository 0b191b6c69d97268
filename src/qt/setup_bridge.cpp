#include "qt/setup_bridge.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <utility>

#include "qt/message_box.h"
#include "qt/setup_dialog.h"
#include "qt/text_codec.h"
#include "wording/describe.h"

namespace vusk::shell {

namespace {

using window::SetupRole;

// The dialog's inputs that take no input while a look-up or log-in runs.
constexpr SetupRole kInputs[] = {SetupRole::addressEdit,   SetupRole::secretEdit,    SetupRole::smtpHostEdit,
                                 SetupRole::smtpPortEdit,  SetupRole::smtpTlsChoice, SetupRole::imapHostEdit,
                                 SetupRole::imapPortEdit,  SetupRole::imapTlsChoice, SetupRole::trySaveButton};

SetupRole roleOf(workflow::SetupField field) {
  using workflow::SetupField;
  switch (field) {
    case SetupField::address: return SetupRole::addressEdit;
    case SetupField::secret: return SetupRole::secretEdit;
    case SetupField::smtpHost: return SetupRole::smtpHostEdit;
    case SetupField::smtpPort: return SetupRole::smtpPortEdit;
    case SetupField::smtpTls: return SetupRole::smtpTlsChoice;
    case SetupField::imapHost: return SetupRole::imapHostEdit;
    case SetupField::imapPort: return SetupRole::imapPortEdit;
    case SetupField::imapTls: return SetupRole::imapTlsChoice;
  }
  return SetupRole::addressEdit;
}

QWidget& controlFor(SetupDialog& dialog, SetupRole role) {
  switch (role) {
    case SetupRole::smtpTlsChoice:
    case SetupRole::imapTlsChoice: return dialog.tlsChoice(role);
    case SetupRole::trySaveButton: return dialog.trySaveButton();
    default: return dialog.edit(role);
  }
}

QString ascii(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

SetupBridge::SetupBridge(SetupDialog& dialog, workflow::AccountSetupOptions options)
    : dialog_(dialog), setup_(*this, std::move(options)) {
  connect(&dialog_, &SetupDialog::addressEntered, this, [this] { setup_.addressEntered(); });
  connect(&dialog_, &SetupDialog::trySaveClicked, this, [this] { setup_.trySave(); });
  connect(&dialog_, &SetupDialog::cancelRequested, this, &SetupBridge::cancel);
}

SetupBridge::~SetupBridge() {
  dialog_.disconnect(this);
  beginClosing();
  setup_.shutDown();
}

void SetupBridge::showAccount(const settings::Settings& settings) {
  dialog_.edit(SetupRole::addressEdit).setText(fromGb18030(settings.mailbox));
  setup::AccountServers servers;
  servers.smtpHost = settings.host;
  servers.smtpPort = settings.port;
  servers.smtpTls = settings.tls.mode;
  servers.imapHost = settings.imapHost.empty() ? settings.host : settings.imapHost;
  servers.imapPort = settings.imapPort;
  servers.imapTls = settings.imapTls;
  showServers(servers);
}

void SetupBridge::start() { setup_.start(); }

std::optional<settings::Settings> SetupBridge::savedSettings() const {
  if (!saved_) return std::nullopt;
  return setup_.savedSettings();
}

workflow::SetupFields SetupBridge::readFields() {
  return dispatcher_.call(
      [this] {
        workflow::SetupFields fields;
        fields.address = toGb18030(dialog_.edit(SetupRole::addressEdit).text());
        fields.secret = toGb18030(dialog_.edit(SetupRole::secretEdit).text());
        fields.smtpHost = toGb18030(dialog_.edit(SetupRole::smtpHostEdit).text());
        fields.smtpPort = toGb18030(dialog_.edit(SetupRole::smtpPortEdit).text());
        fields.smtpTls = SetupDialog::chosenMode(dialog_.tlsChoice(SetupRole::smtpTlsChoice));
        fields.imapHost = toGb18030(dialog_.edit(SetupRole::imapHostEdit).text());
        fields.imapPort = toGb18030(dialog_.edit(SetupRole::imapPortEdit).text());
        fields.imapTls = SetupDialog::chosenMode(dialog_.tlsChoice(SetupRole::imapTlsChoice));
        return fields;
      },
      workflow::SetupFields{});
}

void SetupBridge::showServers(const setup::AccountServers& servers) {
  dispatcher_.run([&] {
    dialog_.edit(SetupRole::smtpHostEdit).setText(ascii(servers.smtpHost));
    dialog_.edit(SetupRole::smtpPortEdit).setText(QString::number(servers.smtpPort));
    SetupDialog::chooseMode(dialog_.tlsChoice(SetupRole::smtpTlsChoice), servers.smtpTls);
    dialog_.edit(SetupRole::imapHostEdit).setText(ascii(servers.imapHost));
    dialog_.edit(SetupRole::imapPortEdit).setText(QString::number(servers.imapPort));
    SetupDialog::chooseMode(dialog_.tlsChoice(SetupRole::imapTlsChoice), servers.imapTls);
  });
}

void SetupBridge::showNote(setup::ProviderNote note) {
  dispatcher_.run([&] { dialog_.noteLine().setText(fromGb18030(wording::describe(note))); });
}

void SetupBridge::showState(const workflow::SetupState& state) {
  dispatcher_.run([&] {
    dialog_.stateLine().setText(fromGb18030(wording::describe(state)));
    // The field at fault takes the focus, for the user to mend it; after a
    // refused log-in that is the secret, once the fields take input again.
    if (state.kind == workflow::SetupState::Kind::fieldInvalid)
      controlFor(dialog_, roleOf(state.field)).setFocus(Qt::OtherFocusReason);
    if (state.kind == workflow::SetupState::Kind::logInFailed) focusAfterBusy_ = &dialog_.edit(SetupRole::secretEdit);
  });
}

void SetupBridge::setBusy(bool busy) {
  dispatcher_.run([&] {
    // Disabling the focused field would leave the focus on Cancel, where
    // the next Enter would end the dialog.
    if (busy && dialog_.focusWidget() != &dialog_.cancelButton()) focusAfterBusy_ = dialog_.focusWidget();
    for (SetupRole role : kInputs) controlFor(dialog_, role).setEnabled(!busy);
    if (busy || !focusAfterBusy_) return;
    focusAfterBusy_->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(focusAfterBusy_.data())) line->selectAll();
    focusAfterBusy_.clear();
  });
}

bool SetupBridge::askKeepSecretInFile(mail::KeyringProblem problem) {
  if (dispatcher_.onWindowThread()) {
    const std::unique_ptr<QMessageBox> box =
        makeProgramMessageBox(fromGb18030(wording::describeKeepSecretInFile(problem)), true);
    return answeredOk(box->exec());
  }
  return dispatcher_.callFromWorker<bool>(
      [this, problem](WindowThreadDispatcher::Completion<bool> answer) { showQuestion(problem, std::move(answer)); },
      false);
}

void SetupBridge::showQuestion(mail::KeyringProblem problem, WindowThreadDispatcher::Completion<bool> answer) {
  question_ = makeProgramMessageBox(fromGb18030(wording::describeKeepSecretInFile(problem)), true);
  QMessageBox* shown = question_.get();
  // The dialog waits for the answer: it takes no input meanwhile.
  shown->setParent(&dialog_, shown->windowFlags());
  shown->setWindowModality(Qt::WindowModal);
  connect(shown, &QDialog::finished, this, [this, shown, answer](int result) {
    answer(answeredOk(result));
    // It is still delivering this signal: deleted once that is over.
    if (question_.get() == shown) question_.release()->deleteLater();
  });
  shown->show();
}

void SetupBridge::openWebPage(const std::string& address) {
  dispatcher_.run([&] {
    // The provider's page: an https address and nothing else goes to the
    // system's handler (the set-up has checked it; this is the last door).
    const QUrl page(QString::fromLatin1(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
    if (page.isValid() && page.scheme() == QStringLiteral("https")) (void)QDesktopServices::openUrl(page);
  });
}

void SetupBridge::finish(bool saved) {
  if (dispatcher_.onWindowThread()) {
    endDialog(saved);
    return;
  }
  dispatcher_.post([this, saved] { endDialog(saved); });
}

void SetupBridge::endDialog(bool saved) {
  if (ended_) return;
  ended_ = true;
  saved_ = saved;
  dialog_.end(saved);
  emit ended(saved);
}

void SetupBridge::cancel() {
  if (ended_) return;
  // A worker waiting on the dialog is let go of first: the set-up joins it.
  beginClosing();
  setup_.cancel();
  endDialog(false);
}

void SetupBridge::beginClosing() {
  dispatcher_.close();
  if (question_) {
    question_->disconnect(this);
    question_.reset();
  }
}

}  // namespace vusk::shell
