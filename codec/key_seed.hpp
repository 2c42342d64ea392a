// The key seed: the library's one setting, fixed when it is built.
#ifndef RAZODARUVI_CODEC_KEY_SEED_HPP_
#define RAZODARUVI_CODEC_KEY_SEED_HPP_

#include <array>

namespace razodaruvi {

// 16 characters from 0x21 to 0x7E and a terminator. Defined in a translation
// unit compiled against a file that the build generates from the seed file,
// so that no seed is part of the sources. The build checks the characters.
extern const std::array<char, 17> KeySeed;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_KEY_SEED_HPP_
