#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vusk::shell {

// Carries an operation from a worker thread to the thread of a QObject (the
// window's thread) and makes the worker wait for its result.
//
// Not a BlockingQueuedConnection: once the window is going, the window's
// thread stops serving such calls and may itself be waiting for the
// workers, so close() releases every waiting worker with a fixed answer
// instead of leaving it blocked for ever.
class WindowThreadDispatcher {
 public:
  // Hands a finished operation's result back to the waiting worker. May be
  // called later, from the window's thread (a message box answering).
  template <typename Result>
  using Completion = std::function<void(Result)>;

  explicit WindowThreadDispatcher(QObject& windowThreadObject) : context_(windowThreadObject) {}
  WindowThreadDispatcher(const WindowThreadDispatcher&) = delete;
  WindowThreadDispatcher& operator=(const WindowThreadDispatcher&) = delete;

  bool onWindowThread() const { return QThread::currentThread() == context_.thread(); }

  // From a worker: runs `start` on the window's thread, handing it the
  // completion through which the result comes back, and waits for that
  // result. After close(), or when closing while waiting, gives
  // `whenClosed` without waiting. Not for the window's thread itself.
  template <typename Result>
  Result callFromWorker(std::function<void(Completion<Result>)> start, Result whenClosed) {
    auto pending = std::make_shared<std::optional<Result>>();
    const std::shared_ptr<Gate> gate = gate_;
    if (gate->isClosed()) return whenClosed;

    Completion<Result> complete = [gate, pending](Result result) {
      std::lock_guard lock(gate->mutex);
      *pending = std::move(result);
      gate->changed.notify_all();
    };
    // A functor queued to a destroyed context is dropped, so the window's
    // side never runs against a window that is gone.
    QMetaObject::invokeMethod(
        &context_,
        [gate, start = std::move(start), complete = std::move(complete)] {
          if (!gate->isClosed()) start(complete);
        },
        Qt::QueuedConnection);

    std::unique_lock lock(gate->mutex);
    gate->changed.wait(lock, [&] { return pending->has_value() || gate->closed; });
    return pending->has_value() ? std::move(**pending) : whenClosed;
  }

  // Runs `operation` on the window's thread and returns its result: at once
  // when already there, else by way of callFromWorker.
  template <typename Operation>
  auto call(Operation operation, decltype(operation()) whenClosed) -> decltype(operation()) {
    using Result = decltype(operation());
    if (onWindowThread()) return operation();
    return callFromWorker<Result>([operation](Completion<Result> complete) { complete(operation()); },
                                  std::move(whenClosed));
  }

  // The same for an operation without a result.
  template <typename Operation>
  void run(Operation operation) {
    call([operation] { operation(); return true; }, false);
  }

  // Releases every waiting worker and makes later calls return at once.
  // Any thread; stays closed.
  void close() {
    std::lock_guard lock(gate_->mutex);
    gate_->closed = true;
    gate_->changed.notify_all();
  }

  bool isClosed() const { return gate_->isClosed(); }

 private:
  // Shared with the queued functors and the completions, which may outlive
  // a single call.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;

    bool isClosed() {
      std::lock_guard lock(mutex);
      return closed;
    }
  };

  QObject& context_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace vusk::shell
