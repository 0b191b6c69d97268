// The workflow's lifetime and its send workers.
#include <system_error>

#include "workflow/workflow.h"

namespace vusk::workflow {

Workflow::Workflow(WindowPort& window, mail::SmtpConnection& connection, WorkflowSettings settings)
    : window_(window), connection_(connection), settings_(std::move(settings)) {
  // The window opens with the sample kind chosen.
  showVendorBoxes(Submission::Kind::sample);
}

Workflow::~Workflow() {
  stopWatches();
  waitForWorkers();
}

void Workflow::startSendWorker() {
  std::lock_guard lock(workersMutex_);
  // Over a long session the list would only grow: join those that are done.
  joinFinishedWorkers();
  SendWorker& worker = workers_.emplace_back();
  try {
    worker.thread = std::thread([this, &worker] {
      sendWorker();
      std::lock_guard finishedLock(workersMutex_);
      worker.finished = true;
    });
  } catch (const std::system_error&) {
    // No thread, so no send; there is nothing more to do or to show.
    workers_.pop_back();
  }
}

void Workflow::joinFinishedWorkers() {
  std::erase_if(workers_, [](SendWorker& worker) {
    if (!worker.finished) return false;
    worker.thread.join();  // returns at once: the worker has only its return left
    return true;
  });
}

void Workflow::waitForWorkers() {
  for (;;) {
    std::list<SendWorker> running;
    {
      std::lock_guard lock(workersMutex_);
      if (workers_.empty()) return;
      running.swap(workers_);  // the elements stay where their workers see them
    }
    // Joined without the lock: each worker takes it to say it is done.
    for (auto& worker : running) worker.thread.join();
  }
}

}  // namespace vusk::workflow
