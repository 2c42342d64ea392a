// SPDX-License-Identifier: Apache-2.0
// Writes a file that holds the test seed's secrets the way a careless build
// would leave them in a library: the seed as text at an odd offset, the key
// bytes as upper-case hex, the cipher's own expanded key as it sits in
// memory, and the seed masked with its mask a few thousand bytes further on,
// each among filler bytes. secret_search must find every one of them.
//
//   secret_search_fixture OUT_FILE
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "cipher/aes.hpp"
#include "codec/codec.hpp"
#include "codec/key_seed.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: secret_search_fixture OUT_FILE\n";
    return 2;
  }
  std::array<std::uint8_t, 17> seed{};
  std::array<std::uint8_t, 17> key{};
  razodaruvi::KeySeed_Copy(std::span{seed}.first<16>());
  const std::string seedText(seed.begin(), seed.begin() + 16);
  razodaruvi::PWD_MakeKey(seed, key);
  razodaruvi::CipherContext context{};
  razodaruvi::Cipher_SetKey(context, std::span{key}.first<16>(), razodaruvi::KeyBits::k128);

  std::string hex;
  for (std::size_t i = 0; i < 16; ++i) {
    hex += "0123456789ABCDEF"[key[i] >> 4];
    hex += "0123456789ABCDEF"[key[i] & 15];
  }
  std::string schedule(11 * 16, '\0');
  std::memcpy(schedule.data(), context.encKeys.data(), schedule.size());

  std::string mask(16, '\0');
  std::string masked(16, '\0');
  for (std::size_t i = 0; i < 16; ++i) {
    mask[i] = static_cast<char>(0xA7 + 13 * i);
    masked[i] = static_cast<char>(seedText[i] ^ mask[i]);
  }

  const std::string filler(37, '\x5A');
  const std::string gap(4099, '\x3C');
  std::ofstream out(argv[1], std::ios::binary);
  out << filler << seedText << filler << hex << filler << schedule << filler << masked << gap
      << mask << filler;
  return out.good() ? 0 : 1;
}
