/* SPDX-License-Identifier: Apache-2.0 */
/* What a function leaves behind in the processor's registers and in the stack
 * below its caller, captured the instant it returns.
 *
 * ResidueCapture_Call is written in assembly so that no compiled code runs
 * between the call and the capture, and so that everything it captures was
 * put there by the callee: before the call it zeroes the vector registers,
 * every general-purpose register the callee does not receive as an argument
 * (on Windows x64 those the callee must keep are set to RESIDUE_KEPT_BYTE
 * instead), and the RESIDUE_STACK_BYTES below its own stack pointer. Built
 * for x86-64 (Linux and Windows conventions), AArch64, 32-bit x86 (Linux,
 * and Windows, where the callee may be cdecl or stdcall) and 32-bit ARM. */
#ifndef RAZODARUVI_TESTS_HARDENING_RESIDUE_CAPTURE_H_
#define RAZODARUVI_TESTS_HARDENING_RESIDUE_CAPTURE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  RESIDUE_GPR_COUNT = 32,
  RESIDUE_VECTOR_COUNT = 32,
  RESIDUE_VECTOR_SLOT = 64,
  RESIDUE_STACK_BYTES = 16384,
  /* On Windows x64, the registers the callee must give back unchanged (rbx,
   * rsi, rdi, r12-r14 and the low 128 bits of xmm6-xmm15) hold this byte in
   * each of theirs at the call, rather than zero: a callee that overwrites
   * one, with a secret or with zeros, and does not restore it is seen. */
  RESIDUE_KEPT_BYTE = 0x5a
};

/* ResidueCapture_Call's |flags| on x86: the processor and the system have
 * AVX (capture the full 256-bit ymm registers) or AVX-512 (the 512-bit zmm
 * registers, all 32 of them on x86-64). With neither, xmm0-xmm15 are
 * captured (xmm0-xmm7 in 32-bit code). On 32-bit ARM: the processor has 32
 * double registers (d0-d31, captured), not 16 (d0-d15). On IBM Z: it has
 * the vector facility (v0-v31 captured, not f0-f15). */
enum { RESIDUE_AVX = 1, RESIDUE_AVX512 = 2, RESIDUE_VFP_D32 = 4, RESIDUE_S390_VX = 8 };

struct ResidueCapture {
  /* x86-64: rax rcx rdx rsi rdi r8 r9 r10 r11, then rbx r12 r13 r14 (on
   * Windows, where rsi and rdi are the caller's too, in the same slots).
   * AArch64: x0 to x17, then x19 to x22.
   * 32-bit x86: eax ecx edx, then ebx esi edi, each in the low half.
   * 32-bit ARM: r0 to r3 and r12, then r4 to r7, r10 and r11, each in the
   * low half. */
  uint64_t gpr[RESIDUE_GPR_COUNT];
  /* Register n at vector[n] (on 32-bit ARM the pair d(2n), d(2n+1));
   * ResidueCapture_VectorBytes(flags) bytes of each slot are captured, the
   * rest stay zero. */
  uint8_t vector[RESIDUE_VECTOR_COUNT][RESIDUE_VECTOR_SLOT];
  /* The RESIDUE_STACK_BYTES below the stack pointer at the call, lowest
   * address first: the callee's dead frames end at the top. On Windows x64
   * the region ends 32 bytes higher, at the top of the callee's home area. */
  uint8_t stack[RESIDUE_STACK_BYTES];
};

/* ResidueCapture_Call calls |function|(a0, a1, a2) and captures into |out| the
 * general-purpose registers the callee may leave changed, the vector
 * registers and the dead stack below. |out| must not lie in the
 * RESIDUE_STACK_BYTES below the caller's stack pointer. */
void ResidueCapture_Call(void (*function)(void), uintptr_t a0, uintptr_t a1, uintptr_t a2,
                         struct ResidueCapture* out, unsigned flags);

/* ResidueCapture_Flags is the |flags| value for this processor. */
unsigned ResidueCapture_Flags(void);

/* ResidueCapture_GprCount and ResidueCapture_VectorCount tell how many
 * entries of gpr and vector a capture fills; ResidueCapture_VectorBytes how
 * many bytes of each vector slot. */
int ResidueCapture_GprCount(void);
int ResidueCapture_VectorCount(unsigned flags);
int ResidueCapture_VectorBytes(unsigned flags);

/* ResidueCapture_Leak copies the 16 bytes at |secret| into a stack buffer it
 * leaves behind, a vector register (xmm7, v20 on AArch64, d6 and d7 on
 * 32-bit ARM) and a general-purpose register (r11, x9, ecx in 32-bit x86
 * code, r12 on 32-bit ARM): a callee that leaks on purpose, to show that a
 * capture sees each kind of residue. On
 * Windows x64 the vector register is xmm5, and it also leaves the secret in
 * xmm15 and rsi, which that convention has it restore, so that a callee that
 * does not keep a register it must keep is seen too. */
void ResidueCapture_Leak(const uint8_t* secret, uintptr_t unused1, uintptr_t unused2);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RAZODARUVI_TESTS_HARDENING_RESIDUE_CAPTURE_H_ */
