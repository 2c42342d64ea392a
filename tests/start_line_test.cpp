// SPDX-License-Identifier: Apache-2.0
// The tests' start line: fifteen threads, as many as made std::latch lose a
// wake-up under Windows, meet at a fresh line round after round. None may
// leave before the last has arrived, and every round must end (a lost wake-up
// hangs the program, which the test's time limit turns into a failure).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/start_line.hpp"

namespace razodaruvi::test {
namespace {

constexpr unsigned kThreads = 15;

int Rounds() {
  const char* value = std::getenv("RAZODARUVI_START_LINE_ROUNDS");
  return value != nullptr && *value != '\0' ? std::atoi(value) : 100;
}

TEST(StartLine, FifteenThreadsLeaveTogetherAndOnlyOnceAllHaveArrived) {
  const int rounds = Rounds();
  for (int round = 0; round < rounds; ++round) {
    StartLine line{kThreads};
    std::atomic<unsigned> arrived{0};
    std::atomic<unsigned> early{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < kThreads; ++t) {
      pool.emplace_back([&] {
        arrived.fetch_add(1);
        line.ArriveAndWait();
        if (arrived.load() != kThreads) {
          early.fetch_add(1);
        }
      });
    }
    for (std::thread& th : pool) {
      th.join();
    }
    ASSERT_EQ(early.load(), 0U) << "round " << round;
    ASSERT_EQ(arrived.load(), kThreads);
  }
}

}  // namespace
}  // namespace razodaruvi::test
