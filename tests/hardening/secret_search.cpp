// Searches a built library file for its key seed, the key bytes made from it
// and the eleven AES-128 round keys of that key, in every form a compiler or a
// careless build could leave them in: the raw bytes, each 32-bit word
// byte-reversed (how a table of big-endian words sits in memory on a
// little-endian machine), and hexadecimal text in either case. Each form is
// also looked for half by half, because a compiler can split a 16-byte
// constant into two 8-byte immediates.
//
//   secret_search FILE SEED_FILE
//
// Exit status: 0 nothing found, 1 something found, 2 wrong usage or an
// unreadable file. The messages name what was found and where, never the
// bytes themselves.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Block = std::array<std::uint8_t, 16>;
using RoundKeys = std::array<Block, 11>;

std::uint8_t Times2(std::uint8_t x) {
  return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0));
}

std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  for (; b != 0; b = static_cast<std::uint8_t>(b >> 1), a = Times2(a)) {
    if ((b & 1) != 0) {
      product ^= a;
    }
  }
  return product;
}

std::uint8_t RotateLeft(std::uint8_t x, int n) {
  return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// The S-box from its definition: the inverse in GF(2^8), then the affine map.
std::array<std::uint8_t, 256> MakeSbox() {
  std::array<std::uint8_t, 256> sbox{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t inverse = 0;
    for (int y = 1; y < 256 && x != 0; ++y) {
      if (Multiply(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
        inverse = static_cast<std::uint8_t>(y);
        break;
      }
    }
    sbox[static_cast<std::size_t>(x)] =
        static_cast<std::uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                  RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
  }
  return sbox;
}

RoundKeys ExpandKey(const Block& key) {
  static const std::array<std::uint8_t, 256> sbox = MakeSbox();
  RoundKeys keys{};
  keys[0] = key;
  std::uint8_t rcon = 1;
  for (std::size_t round = 1; round < keys.size(); ++round) {
    const Block& previous = keys[round - 1];
    Block& next = keys[round];
    // RotWord, SubWord and the round constant on the previous key's last word.
    const std::array<std::uint8_t, 4> last = {previous[13], previous[14], previous[15],
                                              previous[12]};
    for (std::size_t i = 0; i < 4; ++i) {
      next[i] = static_cast<std::uint8_t>(previous[i] ^ sbox[last[i]] ^ (i == 0 ? rcon : 0));
    }
    for (std::size_t i = 4; i < 16; ++i) {
      next[i] = previous[i] ^ next[i - 4];
    }
    rcon = Times2(rcon);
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
  for (const auto& [form, bytes] : forms) {
    const std::size_t half = bytes.size() / 2;
    needles.push_back({name + " (" + form + ", first half)", bytes.substr(0, half)});
    needles.push_back({name + " (" + form + ", second half)", bytes.substr(half)});
  }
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

Block KeyBytesOf(const Block& seed) {
  Block key{};
  std::transform(seed.begin(), seed.end(), key.begin(), [](std::uint8_t c) {
    return static_cast<std::uint8_t>(c <= 0x40 ? c + 0x40 : c - 0x20);
  });
  return key;
}

// The key expansion against the example in FIPS-197 Appendix A.1, so that a
// fault in it cannot make the search look for the wrong bytes and pass.
bool KeyExpansionIsRight() {
  const Block key = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                     0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
  const RoundKeys keys = ExpandKey(key);
  return Hex(keys[1], "0123456789abcdef") == "a0fafe1788542cb123a339392a6c7605" &&
         Hex(keys[10], "0123456789abcdef") == "d014f9a8c9ee2589e13f0cc8b6630ca6";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: secret_search FILE SEED_FILE\n";
    return 2;
  }
  if (!KeyExpansionIsRight()) {
    std::cerr << "secret_search: the key expansion fails its known answer\n";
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
  for (const Needle& needle : needles) {
    for (auto at = file.find(needle.bytes); at != std::string::npos;
         at = file.find(needle.bytes, at + 1)) {
      std::cerr << argv[1] << ": found " << needle.what << " at offset " << at << "\n";
      ++found;
    }
  }
  if (found != 0) {
    return 1;
  }
  std::cout << argv[1] << ": none of " << needles.size()
            << " pieces of the seed, the key bytes or the round keys found\n";
  return 0;
}
