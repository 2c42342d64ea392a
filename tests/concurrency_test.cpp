// Many threads make the process's first call at the same moment, then seal and
// open in a loop. The cipher tables must come out built once and right: every
// result must match the independently computed texts. Its own executable, so
// that nothing has built the tables before the threads start.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "razodaruvi.h"
#include "tests/sealed_kat.hpp"

namespace {

TEST(Concurrency, SimultaneousFirstCallsAndSteadyUse) {
  const unsigned threads = std::max(8U, std::thread::hardware_concurrency());
  constexpr int kRounds = 10000;
  std::vector<std::string> passwords;
  for (const auto& kat : razodaruvi::test::kSealedKat) {
    passwords.push_back(kat.Password());
  }

  std::latch start(static_cast<std::ptrdiff_t>(threads));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts at a different text, so first calls differ too.
        const std::size_t i = (t + static_cast<unsigned>(round)) % passwords.size();
        const bool opening = (round + static_cast<int>(t)) % 2 == 0;
        char out[VUDOV_OPENED_BUFFER_SIZE];
        const auto& kat = razodaruvi::test::kSealedKat[i];
        if (opening) {
          if (!VUDOV_Decrypt(kat.sealed, out, sizeof out) || passwords[i] != out) {
            ++mismatches;
          }
        } else if (!VUDOV_Encrypt(passwords[i].c_str(), out, sizeof out) ||
                   std::string(out) != kat.sealed) {
          ++mismatches;
        }
      }
    });
  }
  for (auto& thread : pool) {
    thread.join();
  }
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
