// SPDX-License-Identifier: Apache-2.0
// A start line for tests that start threads together: it holds every thread
// until the last one arrives, then lets them go at once.
//
// A mutex and a condition variable rather than std::latch: GCC 12's library
// for Windows waits on a latch by checking the count and then sleeping without
// checking again, while the last arrival changes the count and wakes the
// sleepers without the lock, so that a thread between the two misses its
// wake-up and sleeps for ever. Here the count is read and changed only under
// the mutex, and a waiter sleeps only while holding it.
#ifndef RAZODARUVI_TESTS_START_LINE_HPP_
#define RAZODARUVI_TESTS_START_LINE_HPP_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace razodaruvi::test {

class StartLine {
 public:
  explicit StartLine(unsigned count) : count_{count} {}
  StartLine(const StartLine&) = delete;
  StartLine& operator=(const StartLine&) = delete;

  // Woken threads leave the wait one at a time, as each takes the mutex: they
  // spin until all have left it, so that what they do next starts at the same
  // moment in every thread.
  void ArriveAndWait() {
    {
      std::unique_lock lock{mutex_};
      if (++arrived_ == count_) {
        released_.notify_all();
      } else {
        released_.wait(lock, [this] { return arrived_ == count_; });
      }
    }
    running_.fetch_add(1);
    while (running_.load() != count_) {
      std::this_thread::yield();
    }
  }

 private:
  const unsigned count_;
  std::mutex mutex_;
  std::condition_variable released_;
  unsigned arrived_ = 0;
  std::atomic<unsigned> running_{0};
};

}  // namespace razodaruvi::test

#endif  // RAZODARUVI_TESTS_START_LINE_HPP_
