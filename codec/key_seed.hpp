// SPDX-License-Identifier: Apache-2.0
// The key seed: the library's one setting, fixed when it is built.
#ifndef RAZODARUVI_CODEC_KEY_SEED_HPP_
#define RAZODARUVI_CODEC_KEY_SEED_HPP_

#include <cstdint>
#include <span>

namespace razodaruvi {

// KeySeed_Copy writes the seed's 16 characters (0x21 to 0x7E, checked by the
// build) to |out|, and nowhere else in memory. The library file holds the seed
// only masked (kSeed, in key_seed.cpp, masked as it is compiled), and the
// unmasking happens here at run time, out of the optimiser's reach: neither
// the seed nor a key computed from it at build time is ever a constant of the
// library. The seed comes from a file the build generates, so it is no part of
// the sources.
void KeySeed_Copy(std::span<std::uint8_t, 16> out) noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_KEY_SEED_HPP_
