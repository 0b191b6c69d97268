#pragma once

#include <filesystem>

#include "mail/smtp/smtp_connection.h"
#include "settings/settings.h"
#include "workflow/startup.h"
#include "workflow/window_port.h"
#include "workflow/workflow.h"

namespace vusk::workflow {

// One run of the program behind a window: the mail connection, the
// window's handlers (Workflow) and the start-up that logs in and takes it
// all down (Startup). What a window front end makes, given its WindowPort;
// the front end binds its events to the handlers below.
//
// Made and destroyed on the window's thread; the window must outlive it.
class Session {
 public:
  // `programDir` is the folder the close query cleans up (skinh.she).
  Session(WindowPort& window, const settings::Settings& settings, std::filesystem::path programDir);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The window is built and not shown yet: the log-in starts.
  void startConnecting() { startup_.startConnecting(); }

  // The controls' events (window's thread).
  void toggleVendor(int row) { workflow_.toggleVendor(row); }
  void selectAllVendors() { workflow_.selectAllVendors(); }
  void kindChanged() { workflow_.kindChanged(); }
  void openVendorPortal(int row) { workflow_.openVendorPortal(row); }
  void browseForFile() { workflow_.browseForFile(); }
  void sendSubmission() { workflow_.sendSubmission(); }
  void copyPassword() { workflow_.copyPassword(); }
  // The user closed a results list: its watch of the mailbox ends.
  void resultsListClosed(int listId) { workflow_.resultsListClosed(listId); }

  // The close query: cleans up and agrees.
  bool queryClose() { return startup_.queryClose(); }

  // After the event loop (window's thread): the session ends and every
  // worker has ended when this returns.
  void shutDown() { startup_.shutDown(); }

 private:
  // Declared in the order of building; taken down the other way, so the
  // workers have ended before the connection goes.
  mail::SmtpConnection connection_;
  Workflow workflow_;
  Startup startup_;
};

}  // namespace vusk::workflow
