#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

#include "workflow/worker_gate.h"

namespace vusk::shell {

// Qt's way to the window's thread: a functor queued to a QObject of that
// thread. One queued to a destroyed object is dropped, so nothing runs
// against a window that is gone.
class QueueToObjectThread {
 public:
  explicit QueueToObjectThread(QObject& context) : context_(context) {}

  void operator()(std::function<void()> task) const {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
  }

 private:
  QObject& context_;
};

// Carries a worker's call to the window's thread and makes the worker wait,
// until the window begins closing (see workflow::WorkerGate).
using WindowThreadDispatcher = workflow::WorkerGate<QueueToObjectThread>;

}  // namespace vusk::shell
