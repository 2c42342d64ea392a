// SPDX-License-Identifier: Apache-2.0
// Searches a built library file for its key seed, the key bytes made from it
// and the eleven AES-128 round keys of that key, in every form a compiler or a
// careless build could leave them in: the raw bytes, each 32-bit word
// byte-reversed (how a table of big-endian words sits in memory on a
// little-endian machine), and hexadecimal text in either case. Each form is
// also looked for half by half, because a compiler can split a 16-byte
// constant into two 8-byte immediates. The byte forms are also looked for as
// the XOR of the file with itself at every shift up to 64 KiB, which is how a
// value stored masked, with its mask elsewhere in the file, gives itself
// away.
//
//   secret_search FILE SEED_FILE
//
// Exit status: 0 nothing found, 1 something found, 2 wrong usage or an
// unreadable file. The messages name what was found and where, never the
// bytes themselves.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "cipher/aes.hpp"
#include "codec/codec.hpp"

namespace {

using Block = std::array<std::uint8_t, 16>;
using RoundKeys = std::array<Block, 11>;

// The eleven AES-128 round keys of |key|, from the cipher's own key schedule
// (its words are big-endian), which the cipher tests hold to the NIST vectors.
RoundKeys ExpandKey(const Block& key) {
  razodaruvi::CipherContext context{};
  razodaruvi::Cipher_SetKey(context, key, razodaruvi::KeyBits::k128);
  RoundKeys keys{};
  for (std::size_t word = 0; word < 4 * keys.size(); ++word) {
    for (std::size_t i = 0; i < 4; ++i) {
      keys[word / 4][4 * (word % 4) + i] =
          static_cast<std::uint8_t>(context.encKeys[word] >> (24 - 8 * i));
    }
  }
  return keys;
}

std::string Hex(const Block& bytes, const char* digits) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

Block WordsReversed(Block bytes) {
  for (auto word = bytes.begin(); word != bytes.end(); word += 4) {
    std::reverse(word, word + 4);
  }
  return bytes;
}

struct Needle {
  std::string what;  // "round key 3 as upper-case hex", never the bytes
  std::string bytes;
  bool binary;  // a byte form, also looked for as the XOR of two regions
};

void AddForms(std::vector<Needle>& needles, const std::string& name, const Block& value) {
  const Block reversed = WordsReversed(value);
  const std::array<std::pair<const char*, std::string>, 6> forms = {{
      {"raw bytes", std::string(value.begin(), value.end())},
      {"bytes with each 32-bit word reversed", std::string(reversed.begin(), reversed.end())},
      {"lower-case hex", Hex(value, "0123456789abcdef")},
      {"upper-case hex", Hex(value, "0123456789ABCDEF")},
      {"lower-case hex of the reversed words", Hex(reversed, "0123456789abcdef")},
      {"upper-case hex of the reversed words", Hex(reversed, "0123456789ABCDEF")},
  }};
  for (std::size_t f = 0; f < forms.size(); ++f) {
    const auto& [form, bytes] = forms[f];
    const std::size_t half = bytes.size() / 2;
    const bool binary = f < 2;
    needles.push_back({name + " (" + form + ", first half)", bytes.substr(0, half), binary});
    needles.push_back({name + " (" + form + ", second half)", bytes.substr(half), binary});
  }
}

constexpr std::size_t kWindow = 8;
constexpr std::size_t kMaxShift = 64 * 1024;

std::uint64_t WindowAt(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + at, kWindow);
  return value;
}

// Every 8-byte window of a file, sorted by value and then by offset, and a
// bitmap of the low bits of the values that turns most look-ups away at once.
class WindowIndex {
 public:
  explicit WindowIndex(const std::string& file) : seen_(std::size_t{1} << kBitmapBits) {
    if (file.size() < kWindow) {
      return;
    }
    windows_.reserve(file.size() - kWindow + 1);
    for (std::size_t at = 0; at + kWindow <= file.size(); ++at) {
      const std::uint64_t value = WindowAt(file, at);
      windows_.emplace_back(value, at);
      seen_[value & kBitmapMask] = true;
    }
    std::sort(windows_.begin(), windows_.end());
  }

  // The offset of a window holding |value| in (after, after + kMaxShift], or
  // npos.
  std::size_t Following(std::uint64_t value, std::size_t after) const {
    if (!seen_[value & kBitmapMask]) {
      return std::string::npos;
    }
    const auto hit = std::lower_bound(windows_.begin(), windows_.end(),
                                      std::pair<std::uint64_t, std::size_t>{value, after + 1});
    if (hit == windows_.end() || hit->first != value || hit->second > after + kMaxShift) {
      return std::string::npos;
    }
    return hit->second;
  }

 private:
  static constexpr int kBitmapBits = 24;
  static constexpr std::uint64_t kBitmapMask = (std::uint64_t{1} << kBitmapBits) - 1;
  std::vector<std::pair<std::uint64_t, std::size_t>> windows_;
  std::vector<bool> seen_;
};

// Reports each place where |needle|, 8 bytes, is the XOR of two windows of
// |file| at most kMaxShift apart, as a masked value and its mask would be.
int FindAsXor(const char* path, const std::string& file, const WindowIndex& index,
              const Needle& needle) {
  int found = 0;
  const std::uint64_t value = WindowAt(needle.bytes, 0);
  for (std::size_t at = 0; at + kWindow <= file.size(); ++at) {
    const std::size_t other = index.Following(WindowAt(file, at) ^ value, at);
    if (other != std::string::npos) {
      std::cerr << path << ": found " << needle.what << " as the XOR of the bytes at offsets " << at
                << " and " << other << " (shift " << other - at << ")\n";
      ++found;
    }
  }
  return found;
}

bool ReadFile(const char* path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

// The seed file as the build reads it: 16 characters from 0x21 to 0x7E and
// at most one trailing LF or CRLF.
bool ParseSeed(std::string text, Block& seed) {
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  if (text.size() != seed.size() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) {
    return false;
  }
  std::copy(text.begin(), text.end(), seed.begin());
  return true;
}

// The key bytes the codec makes from |seed|.
Block KeyBytesOf(const Block& seed) {
  std::array<std::uint8_t, 17> copy{};
  std::copy(seed.begin(), seed.end(), copy.begin());
  std::array<std::uint8_t, 17> key{};
  razodaruvi::PWD_MakeKey(copy, key);
  Block out{};
  std::copy_n(key.begin(), out.size(), out.begin());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: secret_search FILE SEED_FILE\n";
    return 2;
  }
  std::string file;
  std::string seedText;
  if (!ReadFile(argv[1], file) || file.empty()) {
    std::cerr << "secret_search: cannot read " << argv[1] << "\n";
    return 2;
  }
  Block seed{};
  if (!ReadFile(argv[2], seedText) || !ParseSeed(seedText, seed)) {
    std::cerr << "secret_search: " << argv[2] << " holds no valid key seed\n";
    return 2;
  }

  std::vector<Needle> needles;
  AddForms(needles, "the seed", seed);
  const RoundKeys roundKeys = ExpandKey(KeyBytesOf(seed));
  AddForms(needles, "the key bytes", roundKeys[0]);
  for (std::size_t round = 1; round < roundKeys.size(); ++round) {
    AddForms(needles, "round key " + std::to_string(round), roundKeys[round]);
  }

  int found = 0;
  const WindowIndex index(file);
  for (const Needle& needle : needles) {
    for (auto at = file.find(needle.bytes); at != std::string::npos;
         at = file.find(needle.bytes, at + 1)) {
      std::cerr << argv[1] << ": found " << needle.what << " at offset " << at << "\n";
      ++found;
    }
    if (needle.binary && needle.bytes.size() == kWindow) {
      found += FindAsXor(argv[1], file, index, needle);
    }
  }
  if (found != 0) {
    return 1;
  }
  std::cout << argv[1] << ": none of " << needles.size()
            << " pieces of the seed, the key bytes or the round keys found, as they are or (the "
               "byte forms) as the XOR of two regions up to "
            << kMaxShift << " bytes apart\n";
  return 0;
}
