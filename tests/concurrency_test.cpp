// SPDX-License-Identifier: Apache-2.0
// Many threads make the process's first calls into the library at the same
// moment, then load every core with seals and opens of passwords and hostile
// texts. The cipher's tables are built on the first call: they must come out
// built once and right. Every result is checked byte for byte, guard bytes
// around |out| included. Its own executable, so that nothing has built the
// tables before the threads start.
//
// Each thread first runs every case once, starting at its own case, so that
// the first calls are seals in some threads and opens in others. Those
// outcomes must be equal across threads and right where the answer is known.
// Then each thread runs RAZODARUVI_STRESS_ITERATIONS calls (default 20000,
// 10000 under ThreadSanitizer) against its outcomes, stopping early once
// RAZODARUVI_STRESS_SECONDS (default 120) have passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "razodaruvi.h"
#include "tests/sealed_kat.hpp"
#include "tests/start_line.hpp"

namespace {

using razodaruvi::test::kBase64Alphabet;
using razodaruvi::test::kSealedKat;
using razodaruvi::test::SealedKat;
using razodaruvi::test::StartLine;

constexpr std::string_view kTag = "!@#$%^";
constexpr std::size_t kGuard = 16;
constexpr std::size_t kLargestOut = 160;
using Region = std::array<char, kGuard + kLargestOut + kGuard>;

enum class Kind { kSealThenOpen, kSeal, kOpen };

struct Case {
  Kind kind;
  std::string input;
  int outSize;
};

// What a case leaves behind: the results and the whole of each region.
struct Outcome {
  bool sealed = false;
  bool opened = false;
  Region sealRegion{};
  Region openRegion{};
  bool operator==(const Outcome&) const = default;
};

Region Fresh() {
  Region r;
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = static_cast<char>(0x3C ^ i);
  }
  return r;
}

char* Out(Region& r) {
  return r.data() + kGuard;
}

Outcome RunCase(const Case& c) {
  Outcome o;
  o.sealRegion = Fresh();
  o.openRegion = Fresh();
  switch (c.kind) {
    case Kind::kSealThenOpen:
      o.sealed = VUDOV_Encrypt(c.input.c_str(), Out(o.sealRegion), c.outSize);
      o.opened =
          o.sealed && VUDOV_Decrypt(Out(o.sealRegion), Out(o.openRegion), VUDOV_OPENED_BUFFER_SIZE);
      break;
    case Kind::kSeal:
      o.sealed = VUDOV_Encrypt(c.input.c_str(), Out(o.sealRegion), c.outSize);
      break;
    case Kind::kOpen:
      o.opened = VUDOV_Decrypt(c.input.c_str(), Out(o.openRegion), c.outSize);
      break;
  }
  return o;
}

// A small deterministic generator, so that every thread builds the same cases.
struct Lcg {
  std::uint32_t state;
  std::uint32_t Next() {
    state = state * 1664525U + 1013904223U;
    return state >> 8;
  }
};

// The first 2 * size(kSealedKat) cases alternate an open of a known sealed
// text and a seal of a known password, so that neighbouring threads start on
// different calls.
std::vector<Case> MakeCases() {
  std::vector<Case> cases;
  for (const SealedKat& kat : kSealedKat) {
    cases.push_back({Kind::kOpen, std::string{kat.sealed}, VUDOV_OPENED_BUFFER_SIZE});
    cases.push_back({Kind::kSealThenOpen, kat.Password(), VUDOV_SEALED_BUFFER_SIZE});
  }
  Lcg rng{12345};
  for (const SealedKat& kat : kSealedKat) {
    const std::string password = kat.Password();
    const std::string sealed{kat.sealed};
    const std::string body = sealed.substr(kTag.size());
    cases.push_back({Kind::kOpen, sealed, static_cast<int>(password.size())});
    for (const std::string& text :
         {sealed + "\r\n", sealed + "\ntrailing text", std::string{kTag} + "+ " + body,
          "!@#$%&" + body, sealed.substr(0, sealed.size() - 3), " " + sealed}) {
      cases.push_back({Kind::kOpen, text, VUDOV_OPENED_BUFFER_SIZE});
      cases.push_back({Kind::kOpen, text, static_cast<int>(password.size())});
    }
  }
  for (int i = 0; i < 64; ++i) {
    // Passwords of 1 to 20 bytes, any byte but zero.
    std::string password(1 + rng.Next() % 20, ' ');
    for (char& ch : password) {
      ch = static_cast<char>(1 + rng.Next() % 255);
    }
    cases.push_back({Kind::kSealThenOpen, password, VUDOV_SEALED_BUFFER_SIZE});
    cases.push_back({Kind::kSeal, password, static_cast<int>(rng.Next() % 60) - 4});
    // Bodies as if sealed under another seed, or damaged: any Base64.
    std::string body(4 * (1 + rng.Next() % 16), 'A');
    for (char& ch : body) {
      ch = kBase64Alphabet[rng.Next() % kBase64Alphabet.size()];
    }
    cases.push_back({Kind::kOpen, std::string{kTag} + body, VUDOV_OPENED_BUFFER_SIZE});
    // Raw bytes after the tag.
    std::string noise(rng.Next() % 200, ' ');
    for (char& ch : noise) {
      ch = static_cast<char>(1 + rng.Next() % 255);
    }
    cases.push_back({Kind::kOpen, std::string{kTag} + noise, static_cast<int>(rng.Next() % 140)});
  }
  cases.push_back(
      {Kind::kOpen, std::string{kTag} + std::string(172, 'A'), VUDOV_OPENED_BUFFER_SIZE});
  cases.push_back(
      {Kind::kOpen, std::string{kTag} + std::string(4000, 'Q'), VUDOV_OPENED_BUFFER_SIZE});
  cases.push_back({Kind::kOpen, std::string{kTag}, 1});
  cases.push_back({Kind::kOpen, std::string{kTag} + "\r", -1});
  return cases;
}

long long FromEnvironment(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoll(value, nullptr, 10) : fallback;
}

constexpr bool UnderThreadSanitizer() {
  return std::string_view{RAZODARUVI_SANITIZE}.find("thread") != std::string_view::npos;
}

std::string OpenedText(Outcome& o) {
  return Out(o.openRegion);
}

TEST(Concurrency, SimultaneousFirstCallsThenEveryCoreWithEveryResultChecked) {
  const unsigned threads = std::max(8U, std::thread::hardware_concurrency());
  const long long iterations =
      FromEnvironment("RAZODARUVI_STRESS_ITERATIONS", UnderThreadSanitizer() ? 10000 : 20000);
  const auto budget = std::chrono::seconds{FromEnvironment("RAZODARUVI_STRESS_SECONDS", 120)};
  const std::vector<Case> cases = MakeCases();
  const std::size_t firstCalls = 2 * std::size(kSealedKat);

  std::vector<std::vector<Outcome>> expected(threads, std::vector<Outcome>(cases.size()));
  std::vector<long long> done(threads, 0);
  std::atomic<long long> mismatches{0};
  std::mutex firstMismatchLock;
  std::string firstMismatch;
  StartLine start{threads};
  StartLine referencesReady{threads};
  const auto began = std::chrono::steady_clock::now();

  const auto work = [&](unsigned t) {
    start.ArriveAndWait();
    // The first calls in the process, from every thread at once, each
    // thread from its own case on.
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const std::size_t index = (t % firstCalls + k) % cases.size();
      expected[t][index] = RunCase(cases[index]);
    }
    referencesReady.ArriveAndWait();
    const std::size_t stride = 7919;  // a prime, so every thread walks all cases
    for (long long i = 0; i < iterations; ++i) {
      if (i % 1024 == 0 && std::chrono::steady_clock::now() - began > budget) {
        break;
      }
      const std::size_t index = (static_cast<std::size_t>(i) * stride + t) % cases.size();
      if (!(RunCase(cases[index]) == expected[t][index])) {
        if (mismatches.fetch_add(1) == 0) {
          const std::lock_guard lock{firstMismatchLock};
          firstMismatch = "thread " + std::to_string(t) + ", call " + std::to_string(i) +
                          ", case " + std::to_string(index);
        }
      }
      done[t] = i + 1;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back(work, t);
  }
  for (std::thread& th : pool) {
    th.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // The outcomes the threads worked out at the same moment agree, and are
  // right where the answer is known: every known password seals to its text
  // and opens again, and every known text opens to its password.
  for (unsigned t = 1; t < threads; ++t) {
    EXPECT_TRUE(expected[t] == expected[0]) << "thread " << t << " saw other first results";
  }
  std::size_t knownSeals = 0;
  std::size_t knownOpens = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Outcome& o = expected[0][i];
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    if (c.kind == Kind::kSealThenOpen) {
      const bool sealable = c.input.size() <= VUDOV_PASSWORD_MAX;
      EXPECT_EQ(o.sealed, sealable);
      if (sealable) {
        EXPECT_TRUE(o.opened);
        EXPECT_EQ(OpenedText(o), c.input);
      }
      const auto kat = std::find_if(std::begin(kSealedKat), std::end(kSealedKat),
                                    [&](const SealedKat& k) { return k.Password() == c.input; });
      if (kat != std::end(kSealedKat)) {
        EXPECT_EQ(std::string{Out(o.sealRegion)}, kat->sealed);
        ++knownSeals;
      }
    } else if (c.kind == Kind::kOpen && c.outSize == VUDOV_OPENED_BUFFER_SIZE) {
      const auto kat = std::find_if(std::begin(kSealedKat), std::end(kSealedKat),
                                    [&](const SealedKat& k) { return c.input == k.sealed; });
      if (kat != std::end(kSealedKat)) {
        EXPECT_TRUE(o.opened);
        EXPECT_EQ(OpenedText(o), kat->Password());
        ++knownOpens;
      }
    }
  }
  EXPECT_EQ(knownSeals, std::size(kSealedKat));
  EXPECT_EQ(knownOpens, std::size(kSealedKat));

  long long total = 0;
  long long fewest = iterations;
  for (const long long d : done) {
    total += d;
    fewest = std::min(fewest, d);
  }
  std::cout << threads << " threads, " << cases.size() << " cases, "
            << total / static_cast<long long>(threads) << " of " << iterations
            << " calls per thread done (fewest " << fewest << "), " << total << " in all, in "
            << seconds << " s" << (fewest < iterations ? "; stopped at the time bound" : "")
            << std::endl;
  RecordProperty("threads", static_cast<int>(threads));
  RecordProperty("calls", std::to_string(total));
  EXPECT_EQ(mismatches.load(), 0) << "first: " << firstMismatch;
  EXPECT_GT(fewest, 0);
}

}  // namespace
