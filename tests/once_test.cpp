// SPDX-License-Identifier: Apache-2.0
// The library's one-time set-up (cipher/once.hpp): threads that reach it at
// the same moment run the set-up exactly once between them, and none goes on
// before it has finished and its writes can be seen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cipher/once.hpp"
#include "tests/start_line.hpp"

namespace razodaruvi::test {
namespace {

constexpr unsigned kThreads = 15;

TEST(Once, ConcurrentFirstCallsRunTheSetUpOnceAndAllSeeItsResult) {
  for (int round = 0; round < 20; ++round) {
    Once once;
    std::atomic<int> runs{0};
    int value = 0;  // written by the set-up alone, without an atomic
    std::atomic<unsigned> sawValue{0};
    StartLine start{kThreads};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < kThreads; ++t) {
      pool.emplace_back([&] {
        start.ArriveAndWait();
        once.Run([&]() noexcept {
          runs.fetch_add(1);
          // Long enough that the other threads arrive while it runs.
          std::this_thread::sleep_for(std::chrono::milliseconds{2});
          value = 42;
        });
        if (value == 42) {
          sawValue.fetch_add(1);
        }
      });
    }
    for (std::thread& th : pool) {
      th.join();
    }
    ASSERT_EQ(runs.load(), 1) << "round " << round;
    ASSERT_EQ(sawValue.load(), kThreads) << "round " << round;
  }
}

TEST(Once, EachObjectRunsItsOwnSetUpAndLaterCallsRunNothing) {
  Once first;
  Once second;
  int firstRuns = 0;
  int secondRuns = 0;
  for (int i = 0; i < 3; ++i) {
    first.Run([&]() noexcept { ++firstRuns; });
    second.Run([&]() noexcept { ++secondRuns; });
  }
  EXPECT_EQ(firstRuns, 1);
  EXPECT_EQ(secondRuns, 1);
}

}  // namespace
}  // namespace razodaruvi::test
