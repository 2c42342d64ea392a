// Controls over the cipher module's two implementations, for its own tests,
// benchmarks and fuzzers. They exist only in code built with
// RAZODARUVI_CIPHER_TEST_HOOKS defined, as the tests' copies of the library
// are; the installed library has none of them, and there the path is chosen
// once per process and never changes.
//
// Both implementations fill a CipherContext with the same words, so a context
// set up on one path works on the other, and switching paths never changes a
// result, only the time it takes and what it leaves in the caches.
#ifndef RAZODARUVI_CIPHER_AES_INTERNAL_HPP_
#define RAZODARUVI_CIPHER_AES_INTERNAL_HPP_

#include <cstdint>

namespace razodaruvi {

enum class CipherImplementation : std::int32_t {
  kAutomatic,  // the processor's AES instructions when it has them, else the tables
  kTable,      // the portable lookup-table cipher
  kHardware,   // the AES instructions (AES-NI on x86-64)
};

// Cipher_HardwareAvailable tells whether this build carries an AES-instruction
// path and the processor it runs on executes it. Asked of the processor once
// per process.
bool Cipher_HardwareAvailable() noexcept;

// Cipher_ForceImplementation makes every later cipher call in the process use
// |implementation|; kAutomatic restores the processor-based choice. It returns
// false, and changes nothing, when kHardware is asked for and not available.
// Safe to call while other threads run cipher calls: each call reads the
// choice once.
bool Cipher_ForceImplementation(CipherImplementation implementation) noexcept;

// Cipher_ActiveImplementation is the path cipher calls take now: kTable or
// kHardware.
CipherImplementation Cipher_ActiveImplementation() noexcept;

// Cipher_TablesBuilt tells whether this process has built the lookup tables,
// which only the table path needs.
bool Cipher_TablesBuilt() noexcept;

}  // namespace razodaruvi

#endif  // RAZODARUVI_CIPHER_AES_INTERNAL_HPP_
