#include "workflow/account_setup.h"

namespace vusk::workflow {

AccountSetup::AccountSetup(SetupPort& port, AccountSetupOptions options) : port_(port), options_(std::move(options)) {}

AccountSetup::~AccountSetup() { shutDown(); }

void AccountSetup::start() { port_.showState({SetupState::Kind::enterAccount}); }

void AccountSetup::addressEntered() {}

void AccountSetup::trySave() {}

void AccountSetup::cancel() {
  shutDown();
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

void AccountSetup::proposeWorker(std::string) {}
void AccountSetup::saveWorker(SetupFields) {}
void AccountSetup::startWorker(std::function<void()>) {}

std::optional<setup::AccountServers> serversOf(const SetupFields&, mail::AuthMechanism, setup::ProviderNote,
                                               SetupField& fault) {
  fault = SetupField::address;
  return std::nullopt;
}

}  // namespace vusk::workflow
