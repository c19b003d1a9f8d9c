// One thread that runs jobs one at a time, in the order they were handed in.
//
// The viewer server answers HTTP requests on several threads, but the plug-in expects what a
// viewer gives it: every call on one thread, one event at a time. So every job that touches the
// session (loading the plug-in, each event, tearing it down) goes through this worker, and the
// network thread only reads, hands requests over and writes. A mutex alone would serialise the
// calls but not keep them on one thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace braxcso {

class ViewWorker {
 public:
  ViewWorker() : _thread([this] { loop(); }) {}
  // Runs the jobs still queued, then ends the thread.
  ~ViewWorker() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
  }
  ViewWorker(const ViewWorker&) = delete;
  ViewWorker& operator=(const ViewWorker&) = delete;

  // Runs `job` on the worker thread and returns its result; an exception it throws is rethrown
  // here. Must not be called from the worker thread itself (it would wait for itself).
  template <class Job>
  auto run(Job&& job) -> std::invoke_result_t<Job&> {
    using Result = std::invoke_result_t<Job&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Job>(job));
    std::future<Result> done = task->get_future();
    post([task] { (*task)(); });
    return done.get();
  }

  // Queues `job` and returns at once; the job must not throw. Safe from any thread, the worker's
  // own included.
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(_mutex);
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        if (_jobs.empty()) return;
        job = std::move(_jobs.front());
        _jobs.pop_front();
      }
      job();
    }
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  bool _stopping = false;
  std::thread _thread;  // last: it starts once the members it uses exist
};

}  // namespace braxcso
