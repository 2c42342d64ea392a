// SPDX-License-Identifier: Apache-2.0
// Marks for valgrind's memcheck, compiled in only for the constant-time
// test's copy of the codec (RAZODARUVI_MEMCHECK_MARKS); in the library both
// functions are empty.
//
// MarkSecret makes memcheck take |bytes| as undefined, so that
// it reports every branch and every memory address computed from them: a
// secret that steers either shows in the timing of a call or in the caches.
// MarkPublic declares bytes that are the call's result, which the caller
// reads anyway, and may be branched on from then on.
#ifndef RAZODARUVI_CODEC_SECRET_MARKS_HPP_
#define RAZODARUVI_CODEC_SECRET_MARKS_HPP_

#include <cstddef>
#include <span>

#if defined(RAZODARUVI_MEMCHECK_MARKS)
#include <valgrind/memcheck.h>
#endif

namespace razodaruvi {

template <typename T, std::size_t N>
void MarkSecret([[maybe_unused]] std::span<T, N> bytes) noexcept {
#if defined(RAZODARUVI_MEMCHECK_MARKS)
  VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size_bytes());
#endif
}

template <typename T, std::size_t N>
void MarkPublic([[maybe_unused]] std::span<T, N> bytes) noexcept {
#if defined(RAZODARUVI_MEMCHECK_MARKS)
  VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size_bytes());
#endif
}

}  // namespace razodaruvi

#endif  // RAZODARUVI_CODEC_SECRET_MARKS_HPP_
