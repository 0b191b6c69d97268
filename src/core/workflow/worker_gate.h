#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vusk::workflow {

// Carries an operation from a worker thread to the window's thread and
// makes the worker wait for its result, until the window begins closing:
// from then on every call returns at once with a fixed answer, and what was
// posted but has not run yet is dropped when its turn comes.
//
// Not the toolkit's own blocking call (a blocking queued connection,
// SendMessage): once the window is going, the window's thread stops serving
// such calls and may itself be waiting for the workers, so close() has to
// let every waiting worker go instead of leaving it blocked for ever.
//
// `PostToWindowThread` is the toolkit's part, built in place from the
// constructor's arguments: called with a std::function<void()> from any
// thread, it queues it for the window's thread without waiting, and the
// window's thread runs the queued functions in the order they came.
template <typename PostToWindowThread>
class WorkerGate {
 public:
  // Hands a finished operation's result back to the waiting worker. May be
  // called later, from the window's thread (a message box answering).
  template <typename Result>
  using Completion = std::function<void(Result)>;

  // Made on the window's thread.
  template <typename... PostArguments>
  explicit WorkerGate(PostArguments&&... postArguments)
      : postToWindowThread_(std::forward<PostArguments>(postArguments)...) {}
  ~WorkerGate() { close(); }
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;

  bool onWindowThread() const { return std::this_thread::get_id() == windowThread_; }

  // Queues `task` for the window's thread without waiting (any thread), in
  // order with every other call. False, and dropped, after close(); a task
  // still queued when the gate closes does not run either.
  bool post(std::function<void()> task) {
    const std::shared_ptr<State> state = state_;
    if (state->isClosed()) return false;
    postToWindowThread_([state, task = std::move(task)] {
      if (!state->isClosed()) task();
    });
    return true;
  }

  // From a worker: runs `start` on the window's thread, handing it the
  // completion through which the result comes back, and waits for that
  // result. After close(), or when closing while waiting, gives
  // `whenClosed` without waiting. Not for the window's thread itself.
  template <typename Result>
  Result callFromWorker(std::function<void(Completion<Result>)> start, Result whenClosed) {
    auto pending = std::make_shared<std::optional<Result>>();
    const std::shared_ptr<State> state = state_;
    Completion<Result> complete = [state, pending](Result result) {
      std::lock_guard lock(state->mutex);
      *pending = std::move(result);
      state->changed.notify_all();
    };
    if (!post([start = std::move(start), complete = std::move(complete)] { start(complete); })) return whenClosed;
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return pending->has_value() || state->closed; });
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
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
  }

  bool isClosed() const { return state_->isClosed(); }

 private:
  // Shared with the queued functions and the completions, which may
  // outlive a single call and the gate itself.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;

    bool isClosed() {
      std::lock_guard lock(mutex);
      return closed;
    }
  };

  const std::thread::id windowThread_ = std::this_thread::get_id();
  std::shared_ptr<State> state_ = std::make_shared<State>();
  PostToWindowThread postToWindowThread_;
};

}  // namespace vusk::workflow
