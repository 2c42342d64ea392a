// SPDX-License-Identifier: Apache-2.0
// Sealing and opening through the library, on the path this processor takes
// (AES-NI, or the tables where it has none or the build has the tables alone),
// against a minimal hand-written AES-NI seal and open (the floor this machine
// allows) and against OpenSSL EVP used the usual way, a context per call; and
// the cipher's two paths side by side. After the table it prints the ratios,
// from medians when --benchmark_repetitions is given.
//
//   bench_paths --benchmark_repetitions=15
#include <dlfcn.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/evp_seal.hpp"
#include "cipher/aes.hpp"
#include "cipher/aes_paths.hpp"
#include "codec/codec.hpp"
#include "codec/key_seed.hpp"
#include "razodaruvi.h"
#include "tests/cipher_ways.hpp"

namespace {

using SealFunction = bool (*)(const char*, char*, int);

// Passwords of one and of two blocks.
const std::map<int, std::string> kPasswords = {{8, "hunter22"}, {18, "0123456789abcdefgh"}};

// ReferenceBase64 copies the first six characters and leaves the terminator out, and ReferenceOpen
// steps over the same six.
constexpr std::array<char, 7> kTag = {'!', '@', '#', '$', '%', '^', '\0'};

// The seed and key arrays are 17 bytes, one more than the 16 of an AES-128 key: the last seed byte
// stays zero, and the last key byte is dropped when the first 16 are copied out.
std::array<std::uint8_t, 16> KeyBytes() {
  std::array<std::uint8_t, 17> seed{};
  std::array<std::uint8_t, 17> key{};
  razodaruvi::KeySeed_Copy(std::span{seed}.first<16>());
  razodaruvi::PWD_MakeKey(seed, key);
  std::array<std::uint8_t, 16> out{};
  std::copy_n(key.begin(), out.size(), out.begin());
  return out;
}

// The key is made on the first call and kept, so the timed loops that call Key() on each pass pay
// for a reference, not for a derivation.
const std::array<std::uint8_t, 16>& Key() {
  static const std::array<std::uint8_t, 16> key = KeyBytes();
  return key;
}

// --- The reference: AES-128 key expansion, one or two CBC blocks, Base64 ---

template <int Rcon>
__attribute__((target("aes,ssse3"), always_inline)) inline __m128i NextKey(__m128i k) {
  // The shuffle spreads the top word of the assist result, the rotated and substituted last key
  // word with Rcon mixed in, over all four lanes. Rcon is a template parameter because the
  // instruction takes it as an immediate.
  const __m128i assist = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, Rcon), 0xFF);
  // Three identical steps leave in each word the XOR of itself and the words below it. Words (a,
  // b, c, d) become (a, a^b, b^c, c^d), then (a, b, a^c, b^d), then (a, a^b, a^b^c, a^b^c^d),
  // which is what the key schedule needs before the assist word goes in.
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
  return _mm_xor_si128(k, assist);
}

// The eleven round keys of an AES-128 key.
__attribute__((target("aes,ssse3"), always_inline)) inline void ExpandKey(
    const std::uint8_t* keyBytes, __m128i (&k)[11]) {
  // Round key 0 is the key itself. The load is the unaligned one because a byte array carries no
  // 16-byte alignment.
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keyBytes));
  k[1] = NextKey<0x01>(k[0]);
  k[2] = NextKey<0x02>(k[1]);
  k[3] = NextKey<0x04>(k[2]);
  k[4] = NextKey<0x08>(k[3]);
  k[5] = NextKey<0x10>(k[4]);
  k[6] = NextKey<0x20>(k[5]);
  k[7] = NextKey<0x40>(k[6]);
  k[8] = NextKey<0x80>(k[7]);
  // The round constants double in the AES field: 0x80 doubled overflows a byte and is reduced to
  // 0x1B, which then doubles to 0x36.
  k[9] = NextKey<0x1B>(k[8]);
  k[10] = NextKey<0x36>(k[9]);
}

// The position of a character is its 6-bit value. ReferenceBase64 indexes it with values of at
// most 63, and kDecode is built from it, so both directions follow one table.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes the tag, the Base64 of |n| bytes (n a multiple of 16) and a
// terminator.
void ReferenceBase64(const std::uint8_t* in, std::size_t n, char* out) {
  std::memcpy(out, kTag.data(), 6);
  out += 6;
  std::size_t i = 0;
  // With 16 bytes the loop takes 15 and leaves one, which becomes two characters and "=="; with 32
  // it takes 30 and leaves two, which become three characters and "=". With tag and terminator,
  // |out| receives 31 or 51 bytes.
  for (; i + 3 <= n; i += 3) {
    // Three bytes are packed with the first one highest, then cut into four 6-bit indices: 0x4D,
    // 0x61, 0x6E give 19, 22, 5, 46, which is "TWFu".
    const unsigned v = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  // 16 and 32 bytes leave one and two bytes over.
  const unsigned v =
      n - i == 2 ? unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 : unsigned{in[i]} << 16;
  *out++ = kAlphabet[v >> 18];
  *out++ = kAlphabet[(v >> 12) & 63];
  *out++ = n - i == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  *out++ = '=';
  *out = '\0';
}

// Each call expands the key afresh, so the measured time covers the key schedule as well as the
// blocks and the Base64. |out| must have room for 51 bytes.
__attribute__((target("aes,ssse3"))) void ReferenceSeal(const std::uint8_t* keyBytes,
                                                        const char* password, char* out) {
  // At most 19 characters are taken; a longer password is cut there, which also keeps the copy
  // inside the 32-byte buffer.
  const std::size_t length = strnlen(password, 19);
  // The zeros left after the password are the padding. The alignment is required by the aligned
  // loads and stores below.
  alignas(16) std::array<std::uint8_t, 32> block{};
  std::memcpy(block.data(), password, length);
  // A password of exactly 16 characters fills one block with no zero after it; 17 to 19 characters
  // take two. The 18-character one is followed by 14 zeros.
  const std::size_t blocks = length > 16 ? 2 : 1;

  __m128i k[11];
  ExpandKey(keyBytes, k);

  __m128i chain = k[0];  // the key bytes are the initial vector too
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto p = reinterpret_cast<__m128i*>(block.data() + 16 * b);
    // CBC mixes in the previous ciphertext, then AES adds round key 0. In the first block both
    // values are the key, so they cancel and the rounds start from the plain text itself.
    __m128i x = _mm_xor_si128(_mm_xor_si128(_mm_load_si128(p), chain), k[0]);
    for (int r = 1; r < 10; ++r) {
      x = _mm_aesenc_si128(x, k[r]);
    }
    // The tenth round has its own instruction because AES leaves out the column mixing there. Its
    // result is both the output and the chaining value of the next block.
    chain = _mm_aesenclast_si128(x, k[10]);
    _mm_store_si128(p, chain);
  }
  ReferenceBase64(block.data(), 16 * blocks, out);
}

// The decoding half of the alphabet; other characters are never looked up.
constexpr std::array<std::uint8_t, 256> kDecode = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::uint8_t i = 0; i < 64; ++i) {
    // This inverts kAlphabet, so 'A' maps to 0 and '/' to 63. Entries for characters outside the
    // alphabet keep the value 0.
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  }
  return table;
}();

// The reverse: Base64 up to the first '=', the inverse key schedule, one or
// two CBC blocks, and the text up to its first zero.
__attribute__((target("aes,ssse3"))) void ReferenceOpen(const std::uint8_t* keyBytes,
                                                        const char* sealed, char* out) {
  // The buffer holds two blocks and the decoding loop does not count against that, so the text
  // must have at most 43 characters between the tag and the first '=': 43 * 6 = 258 bits, or 32
  // bytes.
  alignas(16) std::array<std::uint8_t, 32> block{};
  std::size_t n = 0;
  unsigned bits = 0;
  unsigned count = 0;
  // The tag is skipped without being compared, so |sealed| must be at least six characters long.
  for (const char* p = sealed + 6; *p != '\0' && *p != '='; ++p) {
    // Old bits may run off the top of |bits| without harm, as at most the 12 lowest are still
    // needed.
    bits = bits << 6 | kDecode[static_cast<unsigned char>(*p)];
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The oldest eight pending bits make the next byte, and the cast discards those already
      // written. For one block, 22 characters give 132 bits: 16 bytes, with the last four bits
      // never written.
      block[n++] = static_cast<std::uint8_t>(bits >> count);
    }
  }
  const std::size_t blocks = n > 16 ? 2 : 1;

  __m128i k[11];
  ExpandKey(keyBytes, k);
  __m128i d[11];
  d[0] = k[10];
  for (int r = 1; r < 10; ++r) {
    // The aesdec instruction expects its round keys with the inverse column mixing already
    // applied, and decryption uses them backwards: d[1] comes from k[9] and d[9] from k[1]. The
    // outer two, d[0] and d[10], are used as they are.
    d[r] = _mm_aesimc_si128(k[10 - r]);
  }
  d[10] = k[0];

  __m128i chain = k[0];
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto p = reinterpret_cast<__m128i*>(block.data() + 16 * b);
    // The ciphertext is kept in |c| because the store below overwrites it in place, and the next
    // block still needs it for chaining.
    const __m128i c = _mm_load_si128(p);
    __m128i x = _mm_xor_si128(c, d[0]);
    for (int r = 1; r < 10; ++r) {
      x = _mm_aesdec_si128(x, d[r]);
    }
    _mm_store_si128(p, _mm_xor_si128(_mm_aesdeclast_si128(x, d[10]), chain));
    chain = c;
  }
  // The search is bounded by the decrypted blocks because a 16-character password fills its block
  // and leaves no zero to find. At the longest, 32 characters and a terminator go to |out|.
  const std::size_t length = strnlen(reinterpret_cast<const char*>(block.data()), 16 * blocks);
  std::memcpy(out, block.data(), length);
  out[length] = '\0';
}

// --- OpenSSL EVP, the usual way: a context per call ------------------------

using razodaruvi::bench::EvpOpen;
using razodaruvi::bench::EvpSeal;

// --- The library as installed, loaded at run time --------------------------

struct SharedLibrary {
  // Both pointers stay null when the library cannot be loaded, and one stays null when its symbol
  // is not found, so callers check both.
  SealFunction seal = nullptr;
  SealFunction open = nullptr;
};

// The library is loaded on the first call and the result is kept, including a failure. The handle
// is never closed, which keeps the two function pointers valid until the process ends.
const SharedLibrary& Shared() {
  static const SharedLibrary library = [] {
    SharedLibrary l;
    // RTLD_NOW resolves the library's symbols here, so that work does not fall into a timed call.
    // RTLD_LOCAL keeps its names from serving libraries loaded later.
    void* handle = dlopen(RAZODARUVI_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) {
      l.seal = reinterpret_cast<SealFunction>(dlsym(handle, "VUDOV_Encrypt"));
      l.open = reinterpret_cast<SealFunction>(dlsym(handle, "VUDOV_Decrypt"));
    }
    return l;
  }();
  return library;
}

// --- Benchmarks ------------------------------------------------------------

// The path the library's calls take here.
const char* ChosenPath() {
  return razodaruvi::HardwareRunsHere() ? "hardware" : "table";
}

// The reference, EVP and paired benchmarks take the library's own sealed text from here, as the
// expected answer or as input to open.
std::string SealedText(const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  VUDOV_Encrypt(password.c_str(), out.data(), static_cast<int>(out.size()));
  return out.data();
}

void Seal(benchmark::State& state, const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VUDOV_Encrypt(password.c_str(), out.data(), static_cast<int>(out.size())));
    benchmark::ClobberMemory();
  }
}

void Open(benchmark::State& state, const std::string& password) {
  const std::string sealed = SealedText(password);
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VUDOV_Decrypt(sealed.c_str(), out.data(), static_cast<int>(out.size())));
    benchmark::ClobberMemory();
  }
}

// Times |call|, the minimal seal or open writing into |out|, once this
// processor is known to have AES-NI and one call has written |expected|, the
// library's answer; otherwise the benchmark is skipped with |disagreement|.
template <std::size_t size, typename Call>
void TimeReference(benchmark::State& state, const std::string& expected,
                   std::array<char, size>& out, const char* disagreement, const Call& call) {
  if (!razodaruvi::HardwareRunsHere()) {
    state.SkipWithError("this processor has no AES-NI");
    return;
  }
  call();
  if (expected != out.data()) {
    state.SkipWithError(disagreement);
    return;
  }
  for (auto _ : state) {
    call();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void SealReference(benchmark::State& state, const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  TimeReference(state, SealedText(password), out, "the reference seal disagrees with the library",
                [&] { ReferenceSeal(Key().data(), password.c_str(), out.data()); });
}

void OpenReference(benchmark::State& state, const std::string& password) {
  const std::string sealed = SealedText(password);
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  // The expected text is the password itself, so the reference has to undo what the library
  // sealed.
  TimeReference(state, password, out, "the reference open disagrees with the library",
                [&] { ReferenceOpen(Key().data(), sealed.c_str(), out.data()); });
}

void SealEvp(benchmark::State& state, const std::string& password) {
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> out{};
  // The output is compared only if the EVP call succeeded. This untimed call also makes sure that
  // Key() has been computed before the loop starts.
  if (!EvpSeal(Key(), password.c_str(), out.data()) || SealedText(password) != out.data()) {
    state.SkipWithError("the EVP seal disagrees with the library");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvpSeal(Key(), password.c_str(), out.data()));
    benchmark::ClobberMemory();
  }
}

void OpenEvp(benchmark::State& state, const std::string& password) {
  const std::string sealed = SealedText(password);
  // EvpOpen reads at most 200 Base64 characters. They decode to 150 bytes, cut to 144 for whole
  // blocks, so with the terminator at most 145 bytes are written.
  std::array<char, 200> out{};
  if (!EvpOpen(Key(), sealed.c_str(), out.data()) || password != out.data()) {
    state.SkipWithError("the EVP open disagrees with the library");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvpOpen(Key(), sealed.c_str(), out.data()));
    benchmark::ClobberMemory();
  }
}

void SharedCall(benchmark::State& state, bool seal, const std::string& password) {
  const SharedLibrary& library = Shared();
  if (library.seal == nullptr || library.open == nullptr) {
    state.SkipWithError("cannot load " RAZODARUVI_SHARED_LIBRARY);
    return;
  }
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  std::array<char, VUDOV_SEALED_BUFFER_SIZE> sealed{};
  // The text is sealed by the loaded library itself, so opening is timed on that library's own
  // output. When sealing is timed, this is one extra call outside the loop.
  library.seal(password.c_str(), sealed.data(), static_cast<int>(sealed.size()));
  const char* input = seal ? password.c_str() : sealed.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(library.open == nullptr ? false
                             : seal
                                 ? library.seal(input, out.data(), static_cast<int>(out.size()))
                                 : library.open(input, out.data(), static_cast<int>(out.size())));
    benchmark::ClobberMemory();
  }
}

// The library and the minimal seal or open in turns, a batch of each per
// iteration. On a virtual machine a call's time drifts with the neighbours'
// load, often by a third within a second, so benchmarks run one after the
// other meet different machines; batches a few microseconds apart meet the
// same one. The "ratio" counter is the library's time over the reference's;
// its median over the repetitions is printed after the table.
constexpr int kPairBatch = 32;

// The clock is read twice per batch, so its cost is spread over 32 calls instead of weighing on
// each one.
template <typename Call>
std::chrono::steady_clock::duration TimeBatch(const Call& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairBatch; ++i) {
    call();
    benchmark::ClobberMemory();
  }
  return std::chrono::steady_clock::now() - start;
}

template <typename Reference, typename Library>
void RunPaired(benchmark::State& state, const Reference& reference, const Library& library) {
  std::chrono::steady_clock::duration referenceTime{};
  std::chrono::steady_clock::duration libraryTime{};
  bool libraryFirst = false;  // each goes first in every other iteration
  for (auto _ : state) {
    // Swapping the order shares out whatever going first or second costs, such as finding the
    // caches filled by the other side.
    if (libraryFirst) {
      libraryTime += TimeBatch(library);
      referenceTime += TimeBatch(reference);
    } else {
      referenceTime += TimeBatch(reference);
      libraryTime += TimeBatch(library);
    }
    libraryFirst = !libraryFirst;
  }
  // One iteration runs a batch of 32 calls on each side. The time the benchmark table shows
  // therefore covers 64 calls, and the per-call figures are in the counters.
  const double calls = static_cast<double>(state.iterations()) * kPairBatch;
  const double libraryNs = std::chrono::duration<double, std::nano>(libraryTime).count();
  const double referenceNs = std::chrono::duration<double, std::nano>(referenceTime).count();
  state.counters["library_ns"] = libraryNs / calls;
  state.counters["reference_ns"] = referenceNs / calls;
  // The ratio is taken from the summed times, not averaged over iterations. If 100 iterations
  // total 640000 ns for the library and 320000 ns for the reference, the counters read 200, 100
  // and 2.
  state.counters["ratio"] = referenceNs > 0 ? libraryNs / referenceNs : 0;
}

// |shared| picks the library loaded at run time; otherwise the static copy,
// on the AES-NI path as the minimal seal and open are.
void Paired(benchmark::State& state, bool seal, bool shared, const std::string& password) {
  if (!razodaruvi::HardwareRunsHere()) {
    state.SkipWithError("this processor has no AES-NI");
    return;
  }
  SealFunction librarySeal = VUDOV_Encrypt;
  SealFunction libraryOpen = VUDOV_Decrypt;
  if (shared) {
    librarySeal = Shared().seal;
    libraryOpen = Shared().open;
    if (librarySeal == nullptr || libraryOpen == nullptr) {
      state.SkipWithError("cannot load " RAZODARUVI_SHARED_LIBRARY);
      return;
    }
  }
  const std::string sealed = SealedText(password);
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  const auto size = static_cast<int>(out.size());
  if (seal) {
    RunPaired(
        state, [&] { ReferenceSeal(Key().data(), password.c_str(), out.data()); },
        [&] { benchmark::DoNotOptimize(librarySeal(password.c_str(), out.data(), size)); });
  } else {
    RunPaired(
        state, [&] { ReferenceOpen(Key().data(), sealed.c_str(), out.data()); },
        [&] { benchmark::DoNotOptimize(libraryOpen(sealed.c_str(), out.data(), size)); });
  }
}

// The paths' own functions, called directly.
constexpr std::array kPaths = {&razodaruvi::test::kTablePath, &razodaruvi::test::kHardwarePath};

void SetKey(benchmark::State& state, const razodaruvi::test::Cipher& path) {
  if (!path.runs) {
    state.SkipWithError("this processor has no AES-NI");
    return;
  }
  razodaruvi::CipherContext context{};
  for (auto _ : state) {
    path.setKey(context, Key(), razodaruvi::KeyBits::k128);
    benchmark::DoNotOptimize(&context);
    benchmark::ClobberMemory();
  }
}

void Cbc(benchmark::State& state, const razodaruvi::test::Cipher& path, bool encrypt) {
  if (!path.runs) {
    state.SkipWithError("this processor has no AES-NI");
    return;
  }
  razodaruvi::CipherContext context{};
  path.setKey(context, Key(), razodaruvi::KeyBits::k128);
  std::array<std::uint8_t, 16> iv = Key();
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  const auto length = static_cast<std::int32_t>(data.size());
  for (auto _ : state) {
    (encrypt ? path.cbcEncrypt : path.cbcDecrypt)(context, iv, data, data, length);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * length);
}

// "/<length>", built without operator+ on a literal, which trips a false
// -Wrestrict in GCC 12 at -O3.
std::string Suffix(int length) {
  std::string s(1, '/');
  s.append(std::to_string(length));
  return s;
}

// --- Ratios after the table ------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A skipped benchmark leaves no entry in the maps, and the lines that need it are then left
      // out of the ratios.
      if (run.error_occurred) {
        continue;
      }
      const std::string name = run.run_name.str();
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Plain runs overwrite one another until a median arrives, and after that they are ignored.
      // Repetitions of 100, 110 and 130 ns leave 130 at first, then the median row replaces it
      // with 110.
      if (median || (run.run_type == Run::RT_Iteration && medians_.count(name) == 0)) {
        times_[name] = run.GetAdjustedRealTime();
        // RunPaired sets this counter, so the other benchmarks add nothing here. In a median row
        // it is the median of the ratios, not the ratio of two median times.
        if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
          paired_[name] = ratio->second.value;
        }
        if (median) {
          medians_[name] = true;
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios of %s real times (ns):\n", medians_.empty() ? "single-run" : "median");
    for (const auto& [length, password] : kPasswords) {
      const std::string n = Suffix(length);
      // These names must match the ones built in Register letter for letter; a changed name makes
      // its line vanish without a message. In this pair a value above 1 means the library is
      // slower than the reference.
      Ratio("Seal/hardware" + n, "Seal/reference" + n);
      Ratio("Open/hardware" + n, "Open/reference" + n);
      // Here the library is the divisor, so a value above 1 means EVP takes longer.
      Ratio("Seal/evp" + n, "Seal/hardware" + n);
      Ratio("Open/evp" + n, "Open/hardware" + n);
      Ratio("Seal/table" + n, "Seal/hardware" + n);
      Ratio("Open/table" + n, "Open/hardware" + n);
      Ratio("Seal/shared-library" + n, "Seal/reference" + n);
      Ratio("Open/shared-library" + n, "Open/reference" + n);
    }
    if (!paired_.empty()) {
      std::printf(
          "\nPaired ratios, library over the minimal seal or open in alternating batches"
          " (%s):\n",
          medians_.empty() ? "single run" : "median of the repetitions");
      for (const auto& [name, ratio] : paired_) {
        std::printf("  %-30s = %6.2f\n", name.c_str(), ratio);
      }
    }
  }

 private:
  void Ratio(const std::string& a, const std::string& b) const {
    const auto x = times_.find(a);
    const auto y = times_.find(b);
    // Either name may be absent, for instance when a filter left the benchmark out, and then
    // nothing is printed. The last test keeps the division away from zero.
    if (x != times_.end() && y != times_.end() && y->second > 0) {
      std::printf("  %-26s / %-22s = %6.2f  (%.1f / %.1f)\n", a.c_str(), b.c_str(),
                  x->second / y->second, x->second, y->second);
    }
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> paired_;
  // Used as a set: a name is present once its median has been stored, and an empty map means that
  // the times come from single runs.
  std::map<std::string, bool> medians_;
};

void Register() {
  for (const auto& [length, password] : kPasswords) {
    const std::string n = Suffix(length);
    const std::string path = ChosenPath();
    benchmark::RegisterBenchmark(("Seal/" + path + n).c_str(), Seal, password);
    benchmark::RegisterBenchmark(("Open/" + path + n).c_str(), Open, password);
    benchmark::RegisterBenchmark(("Seal/reference" + n).c_str(), SealReference, password);
    benchmark::RegisterBenchmark(("Open/reference" + n).c_str(), OpenReference, password);
    benchmark::RegisterBenchmark(("Seal/evp" + n).c_str(), SealEvp, password);
    benchmark::RegisterBenchmark(("Open/evp" + n).c_str(), OpenEvp, password);
    benchmark::RegisterBenchmark(("Seal/shared-library" + n).c_str(), SharedCall, true, password);
    benchmark::RegisterBenchmark(("Open/shared-library" + n).c_str(), SharedCall, false, password);
    for (const bool shared : {false, true}) {
      const std::string where = shared ? "shared-library" : "hardware";
      benchmark::RegisterBenchmark(("PairedSeal/" + where + n).c_str(), Paired, true, shared,
                                   password);
      benchmark::RegisterBenchmark(("PairedOpen/" + where + n).c_str(), Paired, false, shared,
                                   password);
    }
  }
  for (const razodaruvi::test::Cipher* path : kPaths) {
    const std::string p = path->name;
    benchmark::RegisterBenchmark(("SetKey128/" + p).c_str(), SetKey, *path);
    benchmark::RegisterBenchmark(("CbcEncrypt/" + p).c_str(), Cbc, *path, true)
        ->Arg(16)
        ->Arg(32)
        ->Arg(128);
    benchmark::RegisterBenchmark(("CbcDecrypt/" + p).c_str(), Cbc, *path, false)
        ->Arg(16)
        ->Arg(32)
        ->Arg(128);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
