// SPDX-License-Identifier: Apache-2.0
// Sealing and opening through the exports, the cipher's own steps, and the
// same seal and open written on OpenSSL 3 EVP the way a host would write them
// (a cipher context per call), for comparison in one run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "bench/evp_seal.hpp"
#include "cipher/aes.hpp"
#include "razodaruvi.h"

namespace {

constexpr const char* kShort = "hunter2";            // one block
constexpr const char* kLong = "eighteen bytes ok!";  // two blocks

const char* PasswordFor(const benchmark::State& state) {
  return state.range(0) == 1 ? kShort : kLong;
}

std::string SealedFor(const benchmark::State& state) {
  char sealed[VUDOV_SEALED_BUFFER_SIZE];
  VUDOV_Encrypt(PasswordFor(state), sealed, sizeof sealed);
  return sealed;
}

void BM_Seal(benchmark::State& state) {
  const char* password = PasswordFor(state);
  char out[VUDOV_SEALED_BUFFER_SIZE];
  for (auto _ : state) {
    benchmark::DoNotOptimize(VUDOV_Encrypt(password, out, sizeof out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Open(benchmark::State& state) {
  const std::string sealed = SealedFor(state);
  char out[VUDOV_OPENED_BUFFER_SIZE];
  for (auto _ : state) {
    benchmark::DoNotOptimize(VUDOV_Decrypt(sealed.c_str(), out, sizeof out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr std::array<std::uint8_t, 16> kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

void BM_KeySetup(benchmark::State& state) {
  razodaruvi::CipherContext context;
  for (auto _ : state) {
    razodaruvi::Cipher_SetKey(context, kKey, razodaruvi::KeyBits::k128);
    benchmark::DoNotOptimize(context);
  }
}

// One block at a time through |transform|, in place, under kKey.
template <auto transform>
void TimeBlocks(benchmark::State& state) {
  razodaruvi::CipherContext context;
  razodaruvi::Cipher_SetKey(context, kKey, razodaruvi::KeyBits::k128);
  std::array<std::uint8_t, 16> block{};
  for (auto _ : state) {
    transform(context, block, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(state.iterations() * 16);
}

void BM_EncryptBlock(benchmark::State& state) {
  TimeBlocks<razodaruvi::Cipher_EncryptBlock>(state);
}

void BM_DecryptBlock(benchmark::State& state) {
  TimeBlocks<razodaruvi::Cipher_DecryptBlock>(state);
}

using razodaruvi::bench::EvpOpen;
using razodaruvi::bench::EvpSeal;

void BM_EvpSeal(benchmark::State& state) {
  const char* password = PasswordFor(state);
  char out[VUDOV_SEALED_BUFFER_SIZE + 16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvpSeal(kKey, password, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_EvpOpen(benchmark::State& state) {
  char sealed[VUDOV_SEALED_BUFFER_SIZE + 16];
  EvpSeal(kKey, PasswordFor(state), sealed);
  char out[VUDOV_OPENED_BUFFER_SIZE];
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvpOpen(kKey, sealed, out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// Arg 1: a one-block password; 2: a two-block one.
BENCHMARK(BM_Seal)->Arg(1)->Arg(2);
BENCHMARK(BM_EvpSeal)->Arg(1)->Arg(2);
BENCHMARK(BM_Open)->Arg(1)->Arg(2);
BENCHMARK(BM_EvpOpen)->Arg(1)->Arg(2);
BENCHMARK(BM_KeySetup);
BENCHMARK(BM_EncryptBlock);
BENCHMARK(BM_DecryptBlock);

// Throughput on many threads: per-call work shares only the read-only tables.
const int kMaxThreads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
BENCHMARK(BM_Seal)->Arg(1)->ThreadRange(1, kMaxThreads)->UseRealTime();
BENCHMARK(BM_Open)->Arg(1)->ThreadRange(1, kMaxThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
