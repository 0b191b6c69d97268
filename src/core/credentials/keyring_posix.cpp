// The Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge) over the
// user's D-Bus session, through libsecret.
#include <libsecret/secret.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "credentials/keyring.h"

namespace vusk::credentials {
namespace {

using Kind = KeyringOutcome::Kind;
using mail::KeyringProblem;

// The entries are ours: a schema of our own, looked up by the account and
// its server, so that no other program's entry is taken for ours.
const SecretSchema& accountSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "org.vusk.Account";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Cancellable = std::unique_ptr<GCancellable, ObjectUnref>;
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// libsecret's own free wipes the secret first.
struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using Password = std::unique_ptr<gchar, PasswordFree>;

// The session bus first, on its own: its absence is told apart from a bus
// without a Secret Service, which libsecret's errors do not do plainly.
bool sessionBusReachable(GCancellable* cancellable) {
  GError* raw = nullptr;
  Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &raw));
  const Error error(raw);
  return bus != nullptr;
}

KeyringOutcome outcomeOf(const GError& error) {
  if (error.domain == G_DBUS_ERROR &&
      (error.code == G_DBUS_ERROR_SERVICE_UNKNOWN || error.code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error.code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error.code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
       error.code == G_DBUS_ERROR_SPAWN_CHILD_EXITED))
    return KeyringOutcome::unavailableFor(KeyringProblem::noService);
  return KeyringOutcome(Kind::failed);
}

// Cancels the keyring's wait when the caller's stop flag goes up.
class StopWatch {
 public:
  StopWatch(GCancellable* cancellable, const std::atomic<bool>* stop) {
    if (!stop) return;
    watcher_ = std::jthread([cancellable, stop](std::stop_token done) {
      while (!done.stop_requested()) {
        if (stop->load()) {
          g_cancellable_cancel(cancellable);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }

 private:
  std::jthread watcher_;
};

}  // namespace

KeyringOutcome readSecret(const KeyringEntry& entry, const std::atomic<bool>* stop) {
  const Cancellable cancellable(g_cancellable_new());
  const StopWatch watch(cancellable.get(), stop);
  if (!sessionBusReachable(cancellable.get())) return KeyringOutcome::unavailableFor(KeyringProblem::noSession);
  GError* raw = nullptr;
  const Password found(secret_password_lookup_sync(&accountSchema(), cancellable.get(), &raw, "account",
                                                   entry.account.c_str(), "server", entry.server.c_str(), nullptr));
  const Error error(raw);
  if (error) return outcomeOf(*error);
  if (!found) return KeyringOutcome(Kind::notFound);
  KeyringOutcome outcome(Kind::done);
  outcome.secret.assign(found.get(), std::strlen(found.get()));
  return outcome;
}

KeyringOutcome storeSecret(const KeyringEntry& entry, const std::string& secret) {
  if (!sessionBusReachable(nullptr)) return KeyringOutcome::unavailableFor(KeyringProblem::noSession);
  const std::string label = "VUSK: " + entry.account + " at " + entry.server;
  GError* raw = nullptr;
  const gboolean stored =
      secret_password_store_sync(&accountSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &raw, "account", entry.account.c_str(), "server", entry.server.c_str(), nullptr);
  const Error error(raw);
  if (error) return outcomeOf(*error);
  return KeyringOutcome(stored ? Kind::done : Kind::failed);
}

KeyringOutcome removeSecret(const KeyringEntry& entry) {
  if (!sessionBusReachable(nullptr)) return KeyringOutcome::unavailableFor(KeyringProblem::noSession);
  GError* raw = nullptr;
  const gboolean removed = secret_password_clear_sync(&accountSchema(), nullptr, &raw, "account",
                                                      entry.account.c_str(), "server", entry.server.c_str(), nullptr);
  const Error error(raw);
  if (error) return outcomeOf(*error);
  return KeyringOutcome(removed ? Kind::done : Kind::notFound);
}

}  // namespace vusk::credentials
