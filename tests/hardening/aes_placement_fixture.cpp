// SPDX-License-Identifier: Apache-2.0
// For aes_placement_test.sh to be shown a fault: an AES instruction in a
// function of the AES path's namespace, as the library has them, and one in a
// function outside it, as the path's code inlined into its caller would leave
// it.
namespace razodaruvi {
namespace {

[[gnu::always_inline]] inline void AesRound() noexcept {
#if defined(__x86_64__)
  __asm__ __volatile__("aesenc %%xmm1, %%xmm0" : : : "xmm0");
#elif defined(__aarch64__)
  __asm__ __volatile__(".arch_extension crypto\n\taese v0.16b, v1.16b" : : : "v0");
#endif
}

}  // namespace

namespace hardware {
void SetKey() noexcept {
  AesRound();
}
}  // namespace hardware

// The stray one.
void Cipher_SetKey() noexcept {
  AesRound();
}

}  // namespace razodaruvi
