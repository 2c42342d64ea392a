/* SPDX-License-Identifier: Apache-2.0 */
/* The register and dead-stack capture; the contract is in residue_capture.h.
 *
 * The offsets in the assembly are those of struct ResidueCapture: gpr at 0,
 * vector at 256 (64 bytes a register), stack at 2304, 16384 bytes. */
#include "tests/hardening/residue_capture.h"

#include <stddef.h>

#if defined(__arm__)
#include <asm/hwcap.h>
#endif
#if defined(__arm__) || defined(__s390x__)
#include <sys/auxv.h>
#endif

_Static_assert(offsetof(struct ResidueCapture, gpr) == 0, "gpr offset in the assembly");
_Static_assert(offsetof(struct ResidueCapture, vector) == 256, "vector offset in the assembly");
_Static_assert(offsetof(struct ResidueCapture, stack) == 2304, "stack offset in the assembly");
_Static_assert(RESIDUE_STACK_BYTES == 16384, "stack size in the assembly");
_Static_assert(RESIDUE_KEPT_BYTE == 0x5a, "the kept registers' value in the assembly");

#if defined(__x86_64__) || defined(__i386__)
/* The steps the x86 captures share, as assembler macros: defined here once,
 * ahead of the captures below that expand them. Vector register n is stored
 * at 256 + 64 * n in out, whatever its width. */
__asm__(
    /* residue_vector_stores OP, REG, OUT, COUNT: OP stores REG0 up to
       REG<COUNT-1> at their places in OUT. */
    ".macro residue_vector_stores op, reg, out, count\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  .if \\n < \\count\n"
    "  \\op %\\reg\\n, 256+64*\\n(\\out)\n"
    "  .endif\n"
    "  .endr\n"
    ".endm\n"
    /* residue_store_vectors FLAGS, OUT, COUNT, WIDE_COUNT: the vector
       registers at their full width, chosen by the feature bits in FLAGS:
       with AVX-512 WIDE_COUNT zmm registers, else with AVX COUNT ymm, else
       COUNT xmm. After a wider store the upper state is cleared again. */
    ".macro residue_store_vectors flags, out, count, wide_count\n"
    "  test $2, \\flags\n"
    "  jnz 3f\n"
    "  test $1, \\flags\n"
    "  jnz 4f\n"
    "  residue_vector_stores movdqu, xmm, \\out, \\count\n"
    "  jmp 5f\n"
    "4:\n"
    "  residue_vector_stores vmovdqu, ymm, \\out, \\count\n"
    "  vzeroupper\n"
    "  jmp 5f\n"
    "3:\n"
    "  residue_vector_stores vmovdqu64, zmm, \\out, \\wide_count\n"
    "  vzeroupper\n"
    "5:\n"
    ".endm\n"
    /* residue_copy_dead_stack FROM, OUT, SRC, DST: the 16384 bytes at FROM
       to OUT's stack, through the string registers SRC and DST. */
    ".macro residue_copy_dead_stack from, out, src, dst\n"
    "  lea \\from, \\src\n"
    "  lea 2304(\\out), \\dst\n"
    "  mov $16384, %ecx\n"
    "  rep movsb\n"
    ".endm\n");
#endif

#if defined(__x86_64__)
/* What both x86-64 captures do before and after the call, with flags in ebp
 * and out in r15. */
__asm__(
    /* residue_clear_vectors64: every vector register zero before the call:
       xmm0-xmm15, all of ymm0-ymm15 with AVX, and zmm16-zmm31 with AVX-512. */
    ".macro residue_clear_vectors64\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
    "  pxor %xmm\\n, %xmm\\n\n"
    "  .endr\n"
    "  test $1, %ebp\n"
    "  jz 1f\n"
    "  vzeroall\n"
    "1:\n"
    "  test $2, %ebp\n"
    "  jz 2f\n"
    "  .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  vpxord %zmm\\n, %zmm\\n, %zmm\\n\n"
    "  .endr\n"
    "2:\n"
    ".endm\n"
    /* residue_after_call64 TOP: what the callee left, right after the call:
       the general registers, the vector registers, and the dead stack, the
       16384 bytes below TOP(%rsp). */
    ".macro residue_after_call64 top\n"
    "  mov %rax, 0(%r15)\n"
    "  mov %rcx, 8(%r15)\n"
    "  mov %rdx, 16(%r15)\n"
    "  mov %rsi, 24(%r15)\n"
    "  mov %rdi, 32(%r15)\n"
    "  mov %r8, 40(%r15)\n"
    "  mov %r9, 48(%r15)\n"
    "  mov %r10, 56(%r15)\n"
    "  mov %r11, 64(%r15)\n"
    "  mov %rbx, 72(%r15)\n"
    "  mov %r12, 80(%r15)\n"
    "  mov %r13, 88(%r15)\n"
    "  mov %r14, 96(%r15)\n"
    "  residue_store_vectors %ebp, %r15, 16, 32\n"
    "  residue_copy_dead_stack \\top-16384(%rsp), %r15, %rsi, %rdi\n"
    ".endm\n");
#endif

#if defined(__x86_64__) && defined(_WIN32)

/* Windows x64: rcx function, rdx/r8/r9 the arguments, out and flags on the
 * stack above the 32-byte home area. rbx, rbp, rsi, rdi, r12-r15 and
 * xmm6-xmm15 are the caller's: pushed, or saved in the frame, and restored
 * after the capture. At the call, those of them the callee must keep hold
 * RESIDUE_KEPT_BYTE (but rbp and r15, which hold flags and out), and the
 * other registers that carry no argument are zero. The eight pushes and the
 * sub leave the stack 16-byte aligned at the call, with the callee's home
 * area at 0(%rsp) and the saved xmm6-xmm15 at 32(%rsp). The captured region
 * ends at the top of that home area, which the callee may write: its top 32
 * bytes lie above the stack pointer at the call. It is zeroed from the top
 * down, as the stack grows, so that each guard page is met in turn. The
 * unwind directives let the system walk the stack through the frame. */
__asm__(
    ".text\n"
    ".globl ResidueCapture_Call\n"
    ".def ResidueCapture_Call; .scl 2; .type 32; .endef\n"
    ".seh_proc ResidueCapture_Call\n"
    "ResidueCapture_Call:\n"
    "  .irp r, rbx,rbp,rsi,rdi,r12,r13,r14,r15\n"
    "  push %\\r\n"
    "  .seh_pushreg %\\r\n"
    "  .endr\n"
    "  sub $200, %rsp\n"
    "  .seh_stackalloc 200\n"
    "  .irp n, 6,7,8,9,10,11,12,13,14,15\n"
    "  movdqa %xmm\\n, 32+16*(\\n-6)(%rsp)\n"
    "  .seh_savexmm %xmm\\n, 32+16*(\\n-6)\n"
    "  .endr\n"
    "  .seh_endprologue\n"
    /* The frame is 264 bytes: out at 264+40, flags at 264+48. */
    "  mov %rcx, %r12\n"
    "  mov %rdx, %r13\n"
    "  mov %r8, %r14\n"
    "  mov %r9, %rbx\n"
    "  mov 304(%rsp), %r15\n"
    "  mov 312(%rsp), %ebp\n"
    "  lea 31(%rsp), %rdi\n"
    "  mov $16384, %ecx\n"
    "  xor %eax, %eax\n"
    "  std\n"
    "  rep stosb\n"
    "  cld\n"
    "  residue_clear_vectors64\n"
    "  mov %r12, %rax\n"
    "  mov %r13, %rcx\n"
    "  mov %r14, %rdx\n"
    "  mov %rbx, %r8\n"
    "  mov $0x5a5a5a5a5a5a5a5a, %r10\n"
    "  .irp r, rsi,rdi,rbx,r12,r13,r14\n"
    "  mov %r10, %\\r\n"
    "  .endr\n"
    "  movq %r10, %xmm6\n"
    "  punpcklqdq %xmm6, %xmm6\n"
    "  .irp n, 7,8,9,10,11,12,13,14,15\n"
    "  movdqa %xmm6, %xmm\\n\n"
    "  .endr\n"
    "  xor %r9d, %r9d\n"
    "  xor %r10d, %r10d\n"
    "  xor %r11d, %r11d\n"
    "  call *%rax\n"
    "  residue_after_call64 32\n"
    "  .irp n, 6,7,8,9,10,11,12,13,14,15\n"
    "  movdqa 32+16*(\\n-6)(%rsp), %xmm\\n\n"
    "  .endr\n"
    "  add $200, %rsp\n"
    "  .irp r, r15,r14,r13,r12,rdi,rsi,rbp,rbx\n"
    "  pop %\\r\n"
    "  .endr\n"
    "  ret\n"
    ".seh_endproc\n"
    "\n"
    /* xmm5 and r11 may be changed by a callee; xmm15 and rsi may not, and
       are left changed all the same, as a callee that failed to restore
       them would. */
    ".globl ResidueCapture_Leak\n"
    ".def ResidueCapture_Leak; .scl 2; .type 32; .endef\n"
    ".seh_proc ResidueCapture_Leak\n"
    "ResidueCapture_Leak:\n"
    "  sub $40, %rsp\n"
    "  .seh_stackalloc 40\n"
    "  .seh_endprologue\n"
    "  movdqu (%rcx), %xmm5\n"
    "  movdqu %xmm5, 8(%rsp)\n"
    "  movdqa %xmm5, %xmm15\n"
    "  mov (%rcx), %r11\n"
    "  mov %r11, %rsi\n"
    "  add $40, %rsp\n"
    "  ret\n"
    ".seh_endproc\n");

#elif defined(__x86_64__)

/* rdi function, rsi/rdx/rcx the arguments, r8 out, r9 flags. The six pushes
 * and the sub leave the stack 16-byte aligned at the call. rep stos and
 * rep movs run while no secret can be in flight. */
__asm__(
    ".pushsection .text\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, @function\n"
    "ResidueCapture_Call:\n"
    "  push %rbx\n"
    "  push %rbp\n"
    "  push %r12\n"
    "  push %r13\n"
    "  push %r14\n"
    "  push %r15\n"
    "  sub $8, %rsp\n"
    "  mov %rdi, %r12\n"
    "  mov %rsi, %r13\n"
    "  mov %rdx, %r14\n"
    "  mov %rcx, %rbx\n"
    "  mov %r8, %r15\n"
    "  mov %r9d, %ebp\n"
    "  lea -16384(%rsp), %rdi\n"
    "  mov $16384, %ecx\n"
    "  xor %eax, %eax\n"
    "  rep stosb\n"
    "  residue_clear_vectors64\n"
    "  mov %r12, %rax\n"
    "  mov %r13, %rdi\n"
    "  mov %r14, %rsi\n"
    "  mov %rbx, %rdx\n"
    "  xor %ecx, %ecx\n"
    "  xor %r8d, %r8d\n"
    "  xor %r9d, %r9d\n"
    "  xor %r10d, %r10d\n"
    "  xor %r11d, %r11d\n"
    "  xor %ebx, %ebx\n"
    "  xor %r12d, %r12d\n"
    "  xor %r13d, %r13d\n"
    "  xor %r14d, %r14d\n"
    "  call *%rax\n"
    "  residue_after_call64 0\n"
    "  add $8, %rsp\n"
    "  pop %r15\n"
    "  pop %r14\n"
    "  pop %r13\n"
    "  pop %r12\n"
    "  pop %rbp\n"
    "  pop %rbx\n"
    "  ret\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, @function\n"
    "ResidueCapture_Leak:\n"
    "  sub $40, %rsp\n"
    "  movdqu (%rdi), %xmm7\n"
    "  movdqu %xmm7, 8(%rsp)\n"
    "  mov (%rdi), %r11\n"
    "  add $40, %rsp\n"
    "  ret\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".popsection\n");

#elif defined(__aarch64__)

/* x0 function, x1-x3 the arguments, x4 out. d8-d15 are the caller's: saved
 * and restored around the zeroing of v8-v15. x18 is the platform's register
 * and left alone. */
__asm__(
    ".pushsection .text\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, %function\n"
    "ResidueCapture_Call:\n"
    "  stp x29, x30, [sp, #-160]!\n"
    "  mov x29, sp\n"
    "  stp x19, x20, [sp, #16]\n"
    "  stp x21, x22, [sp, #32]\n"
    "  stp x23, x24, [sp, #48]\n"
    "  stp x25, x26, [sp, #64]\n"
    "  stp x27, x28, [sp, #80]\n"
    "  stp d8, d9, [sp, #96]\n"
    "  stp d10, d11, [sp, #112]\n"
    "  stp d12, d13, [sp, #128]\n"
    "  stp d14, d15, [sp, #144]\n"
    "  mov x19, x0\n"
    "  mov x20, x1\n"
    "  mov x21, x2\n"
    "  mov x22, x3\n"
    "  mov x23, x4\n"
    "  sub x9, sp, #16384\n"
    "  mov x10, sp\n"
    "1:\n"
    "  stp xzr, xzr, [x9], #16\n"
    "  cmp x9, x10\n"
    "  b.lo 1b\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  movi v\\n\\().16b, #0\n"
    "  .endr\n"
    "  mov x16, x19\n"
    "  mov x0, x20\n"
    "  mov x1, x21\n"
    "  mov x2, x22\n"
    "  .irp n, 3,4,5,6,7,8,9,10,11,12,13,14,15,17,19,20,21,22,24,25,26,27,28\n"
    "  mov x\\n, xzr\n"
    "  .endr\n"
    "  blr x16\n"
    "  stp x0, x1, [x23, #0]\n"
    "  stp x2, x3, [x23, #16]\n"
    "  stp x4, x5, [x23, #32]\n"
    "  stp x6, x7, [x23, #48]\n"
    "  stp x8, x9, [x23, #64]\n"
    "  stp x10, x11, [x23, #80]\n"
    "  stp x12, x13, [x23, #96]\n"
    "  stp x14, x15, [x23, #112]\n"
    "  stp x16, x17, [x23, #128]\n"
    "  stp x19, x20, [x23, #144]\n"
    "  stp x21, x22, [x23, #160]\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  str q\\n, [x23, #256+64*\\n]\n"
    "  .endr\n"
    "  sub x9, sp, #16384\n"
    "  add x10, x23, #2304\n"
    "  mov x11, sp\n"
    "2:\n"
    "  ldp x12, x13, [x9], #16\n"
    "  stp x12, x13, [x10], #16\n"
    "  cmp x9, x11\n"
    "  b.lo 2b\n"
    "  ldp d14, d15, [sp, #144]\n"
    "  ldp d12, d13, [sp, #128]\n"
    "  ldp d10, d11, [sp, #112]\n"
    "  ldp d8, d9, [sp, #96]\n"
    "  ldp x27, x28, [sp, #80]\n"
    "  ldp x25, x26, [sp, #64]\n"
    "  ldp x23, x24, [sp, #48]\n"
    "  ldp x21, x22, [sp, #32]\n"
    "  ldp x19, x20, [sp, #16]\n"
    "  ldp x29, x30, [sp], #160\n"
    "  ret\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, %function\n"
    "ResidueCapture_Leak:\n"
    "  sub sp, sp, #32\n"
    "  ldr q20, [x0]\n"
    "  str q20, [sp, #16]\n"
    "  ldr x9, [x0]\n"
    "  add sp, sp, #32\n"
    "  ret\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".popsection\n");

unsigned ResidueCapture_Flags(void) {
  return 0;
}

int ResidueCapture_GprCount(void) {
  return 22;
}

int ResidueCapture_VectorCount(unsigned flags) {
  (void)flags;
  return 32;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  (void)flags;
  return 16;
}

#elif defined(__i386__)

/* 32-bit x86, Windows and Linux: the arguments on the stack. On Windows the
 * C names have a leading underscore, and the callee may be cdecl or stdcall,
 * so the stack pointer is taken back from ebp after the call whatever the
 * callee popped. ebp holds S, the 16-byte aligned stack pointer below which
 * the dead stack is captured; the 32 bytes above S keep the caller's stack pointer (at S) and
 * the callee's eax (at S+4), outside the captured region. The region is
 * zeroed from the top down, as the stack grows, so that each guard page is
 * met in turn. */
#if defined(_WIN32)
#define RESIDUE_I386_TEXT ".text\n"
#define RESIDUE_I386_TEXT_END ""
#define RESIDUE_I386_FUNCTION(name) ".globl _" #name "\n_" #name ":\n"
#else
#define RESIDUE_I386_TEXT ".pushsection .text\n"
#define RESIDUE_I386_TEXT_END ".popsection\n"
#define RESIDUE_I386_FUNCTION(name) ".globl " #name "\n.type " #name ", @function\n" #name ":\n"
#endif
__asm__(
    RESIDUE_I386_TEXT
    RESIDUE_I386_FUNCTION(ResidueCapture_Call)
    "  push %ebp\n"
    "  push %ebx\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov %esp, %eax\n"
    "  and $-16, %esp\n"
    "  sub $32, %esp\n"
    "  mov %esp, %ebp\n"
    "  mov %eax, 0(%ebp)\n"
    "  lea -1(%ebp), %edi\n"
    "  mov $16384, %ecx\n"
    "  xor %eax, %eax\n"
    "  std\n"
    "  rep stosb\n"
    "  cld\n"
    "  .irp n, 0,1,2,3,4,5,6,7\n"
    "  pxor %xmm\\n, %xmm\\n\n"
    "  .endr\n"
    "  mov 0(%ebp), %eax\n"
    "  testl $3, 40(%eax)\n"
    "  jz 1f\n"
    "  vzeroall\n"
    "1:\n"
    /* The frame's arguments: function at 20, a0 to a2 at 24 to 32, out at
       36, flags at 40. Four bytes of padding keep the call aligned. */
    "  sub $4, %esp\n"
    "  pushl 32(%eax)\n"
    "  pushl 28(%eax)\n"
    "  pushl 24(%eax)\n"
    "  mov 20(%eax), %eax\n"
    "  xor %ecx, %ecx\n"
    "  xor %edx, %edx\n"
    "  xor %ebx, %ebx\n"
    "  xor %esi, %esi\n"
    "  xor %edi, %edi\n"
    "  call *%eax\n"
    "  mov %eax, 4(%ebp)\n"
    "  mov 0(%ebp), %eax\n"
    "  mov 36(%eax), %eax\n"
    "  mov %ecx, 8(%eax)\n"
    "  mov %edx, 16(%eax)\n"
    "  mov %ebx, 24(%eax)\n"
    "  mov %esi, 32(%eax)\n"
    "  mov %edi, 40(%eax)\n"
    "  mov 4(%ebp), %ecx\n"
    "  mov %ecx, 0(%eax)\n"
    "  xor %ecx, %ecx\n"
    "  .irp n, 0,1,2,3,4,5\n"
    "  mov %ecx, 8*\\n+4(%eax)\n"
    "  .endr\n"
    "  mov 0(%ebp), %ecx\n"
    "  mov 40(%ecx), %ecx\n"
    "  residue_store_vectors %ecx, %eax, 8, 8\n"
    "  residue_copy_dead_stack -16384(%ebp), %eax, %esi, %edi\n"
    "  mov 0(%ebp), %esp\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  pop %ebx\n"
    "  pop %ebp\n"
    "  ret\n"
    "\n"
    RESIDUE_I386_FUNCTION(ResidueCapture_Leak)
    "  mov 4(%esp), %eax\n"
    "  sub $40, %esp\n"
    "  movdqu (%eax), %xmm7\n"
    "  movdqu %xmm7, 8(%esp)\n"
    "  mov (%eax), %ecx\n"
    "  add $40, %esp\n"
    "  ret\n"
    RESIDUE_I386_TEXT_END);

int ResidueCapture_GprCount(void) {
  return 6;
}

/* 32-bit code reaches eight vector registers. */
int ResidueCapture_VectorCount(unsigned flags) {
  (void)flags;
  return 8;
}

#elif defined(__arm__)

/* 32-bit ARM (AAPCS with VFP): r0 function, r1-r3 the arguments, out and
 * flags on the stack. r4-r11 and d8-d15 are the caller's: pushed, and popped
 * after the capture; r8 then holds out and r9 flags. The callee's other
 * registers are zero at the call: d0-d15 and, on a processor with 32 of
 * them, d16-d31 are loaded from the zeroed dead stack, so that no NEON
 * instruction is needed. Written in Thumb-2 with the assembler's full
 * register set; the compiler states its own mode and FPU again before each
 * function it emits. */
__asm__(
    ".pushsection .text\n"
    ".syntax unified\n"
    ".fpu vfpv3\n"
    ".thumb\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, %function\n"
    ".thumb_func\n"
    "ResidueCapture_Call:\n"
    "  push {r4-r11, lr}\n"
    "  vpush {d8-d15}\n"
    /* 100 bytes pushed: 4 more keep the stack 8-byte aligned at the call;
       out and flags are then at 104 and 108. */
    "  sub sp, sp, #4\n"
    "  mov r4, r0\n"
    "  mov r5, r1\n"
    "  mov r6, r2\n"
    "  mov r7, r3\n"
    "  ldr r8, [sp, #104]\n"
    "  ldr r9, [sp, #108]\n"
    "  sub r0, sp, #16384\n"
    "  mov r3, sp\n"
    "  movs r1, #0\n"
    "  movs r2, #0\n"
    "1:\n"
    "  strd r1, r2, [r0], #8\n"
    "  cmp r0, r3\n"
    "  blo 1b\n"
    "  sub r0, sp, #16384\n"
    "  vldmia r0, {d0-d15}\n"
    "  tst r9, #4\n"
    "  beq 2f\n"
    "  vldmia r0, {d16-d31}\n"
    "2:\n"
    "  mov r12, r4\n"
    "  mov r0, r5\n"
    "  mov r1, r6\n"
    "  mov r2, r7\n"
    "  .irp r, r3,r4,r5,r6,r7,r10,r11\n"
    "  movs \\r, #0\n"
    "  .endr\n"
    "  blx r12\n"
    "  str r0, [r8, #0]\n"
    "  str r1, [r8, #8]\n"
    "  str r2, [r8, #16]\n"
    "  str r3, [r8, #24]\n"
    "  str r12, [r8, #32]\n"
    "  str r4, [r8, #40]\n"
    "  str r5, [r8, #48]\n"
    "  str r6, [r8, #56]\n"
    "  str r7, [r8, #64]\n"
    "  str r10, [r8, #72]\n"
    "  str r11, [r8, #80]\n"
    "  movs r0, #0\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10\n"
    "  str r0, [r8, #8*\\n+4]\n"
    "  .endr\n"
    /* d(2n) and d(2n+1), which NEON reads as q(n), side by side in vector[n]. */
    "  add r0, r8, #256\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
    "  vstr d\\n, [r0, #64*(\\n/2)+8*(\\n%2)]\n"
    "  .endr\n"
    "  tst r9, #4\n"
    "  beq 3f\n"
    "  .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  vstr d\\n, [r0, #64*(\\n/2)+8*(\\n%2)]\n"
    "  .endr\n"
    "3:\n"
    "  sub r0, sp, #16384\n"
    "  add r1, r8, #2304\n"
    "  mov r12, sp\n"
    "4:\n"
    "  ldrd r2, r3, [r0], #8\n"
    "  strd r2, r3, [r1], #8\n"
    "  cmp r0, r12\n"
    "  blo 4b\n"
    "  add sp, sp, #4\n"
    "  vpop {d8-d15}\n"
    "  pop {r4-r11, pc}\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, %function\n"
    ".thumb_func\n"
    "ResidueCapture_Leak:\n"
    "  sub sp, sp, #32\n"
    "  vldr d6, [r0]\n"
    "  vldr d7, [r0, #8]\n"
    "  vstr d6, [sp, #8]\n"
    "  vstr d7, [sp, #16]\n"
    "  ldr r12, [r0]\n"
    "  add sp, sp, #32\n"
    "  bx lr\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".popsection\n");

unsigned ResidueCapture_Flags(void) {
  return (getauxval(AT_HWCAP) & HWCAP_VFPD32) != 0 ? RESIDUE_VFP_D32 : 0;
}

int ResidueCapture_GprCount(void) {
  return 11;
}

/* d0-d15, or d0-d31, as pairs. */
int ResidueCapture_VectorCount(unsigned flags) {
  return (flags & RESIDUE_VFP_D32) != 0 ? 16 : 8;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  (void)flags;
  return 16;
}

#elif defined(__riscv) && __riscv_xlen == 64 && defined(__riscv_float_abi_double)

/* 64-bit RISC-V (LP64D): a0 function, a1-a3 the arguments, a4 out. ra,
 * s0-s11 and fs0-fs11 are the caller's: saved in the frame (208 bytes, the
 * stack kept 16-byte aligned), and restored after the capture; s0 then holds
 * out. Every other register but sp, gp and tp is zero at the call, the
 * floating-point ones too. */
__asm__(
    ".pushsection .text\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, @function\n"
    "ResidueCapture_Call:\n"
    "  addi sp, sp, -208\n"
    "  sd ra, 0(sp)\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11\n"
    "  sd s\\n, 8+8*\\n(sp)\n"
    "  fsd fs\\n, 104+8*\\n(sp)\n"
    "  .endr\n"
    "  mv s0, a4\n"
    "  mv s1, a0\n"
    "  mv s2, a1\n"
    "  mv s3, a2\n"
    "  mv s4, a3\n"
    "  li t1, 16384\n"
    "  sub t0, sp, t1\n"
    "1:\n"
    "  sd zero, 0(t0)\n"
    "  addi t0, t0, 8\n"
    "  bltu t0, sp, 1b\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  fmv.d.x f\\n, zero\n"
    "  .endr\n"
    "  mv t6, s1\n"
    "  mv a0, s2\n"
    "  mv a1, s3\n"
    "  mv a2, s4\n"
    "  .irp r, a3,a4,a5,a6,a7,t0,t1,t2,t3,t4,t5,s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11,ra\n"
    "  li \\r, 0\n"
    "  .endr\n"
    "  jalr t6\n"
    /* a0-a7, t0-t6, then s1-s11: 26 slots. */
    "  .irp r, a0,a1,a2,a3,a4,a5,a6,a7,t0,t1,t2,t3,t4,t5,t6,s1,s2,s3,s4,s5,s6,s7,s8,s9,s10,s11\n"
    "  sd \\r, 0(s0)\n"
    "  addi s0, s0, 8\n"
    "  .endr\n"
    "  addi s0, s0, -208\n"
    /* f(2n) and f(2n+1) side by side in vector[n]. */
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  fsd f\\n, 256+64*(\\n/2)+8*(\\n%2)(s0)\n"
    "  .endr\n"
    "  li t1, 16384\n"
    "  sub t0, sp, t1\n"
    "  addi t2, s0, 2000\n"
    "  addi t2, t2, 304\n"
    "2:\n"
    "  ld t3, 0(t0)\n"
    "  sd t3, 0(t2)\n"
    "  addi t0, t0, 8\n"
    "  addi t2, t2, 8\n"
    "  bltu t0, sp, 2b\n"
    "  ld ra, 0(sp)\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11\n"
    "  ld s\\n, 8+8*\\n(sp)\n"
    "  fld fs\\n, 104+8*\\n(sp)\n"
    "  .endr\n"
    "  addi sp, sp, 208\n"
    "  ret\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, @function\n"
    "ResidueCapture_Leak:\n"
    "  addi sp, sp, -32\n"
    "  ld t0, 0(a0)\n"
    "  ld t1, 8(a0)\n"
    "  sd t0, 8(sp)\n"
    "  sd t1, 16(sp)\n"
    "  fmv.d.x fa2, t0\n"
    "  fmv.d.x fa3, t1\n"
    "  addi sp, sp, 32\n"
    "  ret\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".popsection\n");

unsigned ResidueCapture_Flags(void) {
  return 0;
}

int ResidueCapture_GprCount(void) {
  return 26;
}

/* f0-f31, as pairs. */
int ResidueCapture_VectorCount(unsigned flags) {
  (void)flags;
  return 16;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  (void)flags;
  return 16;
}

#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__) && defined(__VSX__)

/* 64-bit POWER, little-endian (ELFv2): r3 function, r4-r6 the arguments, r7
 * out. r14-r31, f14-f31 and v20-v31 are the caller's: saved in the frame
 * (512 bytes: the header, r14-r31 at 32, f14-f31 at 176, v20-v31 at 320),
 * and restored after the capture; r18 then holds out. The callee is called
 * through ctr with its address in r12, as its global entry point expects, and
 * the TOC pointer is taken back from its save slot. Every other register but
 * r1, r2 and r13 is zero at the call, all 64 VSX registers too. Each VSX
 * register is stored as it is and with its doublewords swapped, since what
 * the processor's order makes of a 16-byte load depends on the instruction. */
__asm__(
    ".pushsection .text\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, @function\n"
    "ResidueCapture_Call:\n"
    "  mflr 0\n"
    "  std 0, 16(1)\n"
    "  stdu 1, -512(1)\n"
    "  .irp n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  std \\n, 32+8*(\\n-14)(1)\n"
    "  stfd \\n, 176+8*(\\n-14)(1)\n"
    "  .endr\n"
    "  .irp n, 20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  li 11, 320+16*(\\n-20)\n"
    "  stvx \\n, 1, 11\n"
    "  .endr\n"
    "  std 2, 24(1)\n"
    "  mr 14, 3\n"
    "  mr 15, 4\n"
    "  mr 16, 5\n"
    "  mr 17, 6\n"
    "  mr 18, 7\n"
    "  li 9, 16384\n"
    "  sub 10, 1, 9\n"
    "  li 0, 0\n"
    "1:\n"
    "  std 0, 0(10)\n"
    "  addi 10, 10, 8\n"
    "  cmpld 10, 1\n"
    "  blt 1b\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
    "32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,"
    "62,63\n"
    "  xxlxor \\n, \\n, \\n\n"
    "  .endr\n"
    "  mr 12, 14\n"
    "  mtctr 12\n"
    "  mr 3, 15\n"
    "  mr 4, 16\n"
    "  mr 5, 17\n"
    "  .irp n, 0,6,7,8,9,10,11,15,16,17,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  li \\n, 0\n"
    "  .endr\n"
    "  bctrl\n"
    "  ld 2, 24(1)\n"
    /* r0 and r3-r12, then r15-r17 and r19-r31: 27 slots. */
    "  std 0, 0(18)\n"
    "  .irp n, 3,4,5,6,7,8,9,10,11,12\n"
    "  std \\n, 8*(\\n-2)(18)\n"
    "  .endr\n"
    "  .irp n, 15,16,17\n"
    "  std \\n, 8*(\\n-4)(18)\n"
    "  .endr\n"
    "  .irp n, 19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  std \\n, 8*(\\n-5)(18)\n"
    "  .endr\n"
    /* vs(2n) and vs(2n+1) in vector[n], each as stored and swapped; vs0,
       once stored, holds the swapped copies. */
    "  li 9, 256\n"
    "  stxvd2x 0, 18, 9\n"
    "  .irp n, "
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
    "32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,"
    "62,63\n"
    "  li 9, 256+32*\\n\n"
    "  stxvd2x \\n, 18, 9\n"
    "  .endr\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
    "32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,"
    "62,63\n"
    "  xxswapd 0, \\n\n"
    "  li 9, 256+32*\\n+16\n"
    "  stxvd2x 0, 18, 9\n"
    "  .endr\n"
    "  li 9, 16384\n"
    "  sub 10, 1, 9\n"
    "  addi 11, 18, 2304\n"
    "2:\n"
    "  ld 0, 0(10)\n"
    "  std 0, 0(11)\n"
    "  addi 10, 10, 8\n"
    "  addi 11, 11, 8\n"
    "  cmpld 10, 1\n"
    "  blt 2b\n"
    "  .irp n, 20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  li 11, 320+16*(\\n-20)\n"
    "  lvx \\n, 1, 11\n"
    "  .endr\n"
    "  .irp n, 14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  ld \\n, 32+8*(\\n-14)(1)\n"
    "  lfd \\n, 176+8*(\\n-14)(1)\n"
    "  .endr\n"
    "  addi 1, 1, 512\n"
    "  ld 0, 16(1)\n"
    "  mtlr 0\n"
    "  blr\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, @function\n"
    "ResidueCapture_Leak:\n"
    "  stdu 1, -64(1)\n"
    "  ld 9, 0(3)\n"
    "  ld 10, 8(3)\n"
    "  std 9, 32(1)\n"
    "  std 10, 40(1)\n"
    "  lxvd2x 34, 0, 3\n"
    "  addi 1, 1, 64\n"
    "  blr\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".popsection\n");

unsigned ResidueCapture_Flags(void) {
  return 0;
}

int ResidueCapture_GprCount(void) {
  return 27;
}

/* vs0-vs63, two to a slot. */
int ResidueCapture_VectorCount(unsigned flags) {
  (void)flags;
  return 32;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  (void)flags;
  return 64;
}

#elif defined(__s390x__)

/* IBM Z (s390x): r2 function, r3-r5 the arguments, r6 out, flags on the
 * caller's stack at 160. r6-r15 are the caller's, saved in its register save
 * area, and f8-f15 in the frame (224 bytes), all restored after the capture;
 * r11 then holds out and r12 flags. Every other register but r15 is zero at
 * the call: f0-f15, and with the vector facility all of v0-v31. */
__asm__(
    ".pushsection .text\n"
    ".machine push\n"
    ".machine z13\n"
    ".globl ResidueCapture_Call\n"
    ".type ResidueCapture_Call, @function\n"
    "ResidueCapture_Call:\n"
    "  stmg %r6, %r15, 48(%r15)\n"
    "  lgr %r1, %r15\n"
    "  aghi %r15, -224\n"
    "  stg %r1, 0(%r15)\n"
    "  .irp n, 8,9,10,11,12,13,14,15\n"
    "  std %f\\n, 160+8*(\\n-8)(%r15)\n"
    "  .endr\n"
    "  lgr %r7, %r2\n"
    "  lgr %r8, %r3\n"
    "  lgr %r9, %r4\n"
    "  lgr %r10, %r5\n"
    "  lgr %r11, %r6\n"
    "  llgf %r12, 164(%r1)\n"
    "  lay %r1, -16384(%r15)\n"
    "1:\n"
    "  mvghi 0(%r1), 0\n"
    "  la %r1, 8(%r1)\n"
    "  clgr %r1, %r15\n"
    "  jl 1b\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
    "  lzdr %f\\n\n"
    "  .endr\n"
    "  tmll %r12, 8\n"
    "  jz 2f\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  vzero %v\\n\n"
    "  .endr\n"
    "2:\n"
    "  lgr %r1, %r7\n"
    "  lgr %r2, %r8\n"
    "  lgr %r3, %r9\n"
    "  lgr %r4, %r10\n"
    "  .irp n, 0,5,6,7,8,9,10,13\n"
    "  lghi %r\\n, 0\n"
    "  .endr\n"
    "  basr %r14, %r1\n"
    /* r0-r10 and r13: 12 slots. */
    "  stmg %r0, %r10, 0(%r11)\n"
    "  stg %r13, 88(%r11)\n"
    /* Register n in vector[n]: all 16 bytes of v0-v31 with the vector
       facility, else the 8 of f0-f15. */
    "  tmll %r12, 8\n"
    "  jz 3f\n"
    "  .irp n, "
    "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31\n"
    "  vst %v\\n, 256+64*\\n(%r11)\n"
    "  .endr\n"
    "  j 4f\n"
    "3:\n"
    "  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
    "  std %f\\n, 256+64*\\n(%r11)\n"
    "  .endr\n"
    "4:\n"
    "  lay %r1, -16384(%r15)\n"
    "  la %r2, 2304(%r11)\n"
    "5:\n"
    "  lg %r3, 0(%r1)\n"
    "  stg %r3, 0(%r2)\n"
    "  la %r1, 8(%r1)\n"
    "  la %r2, 8(%r2)\n"
    "  clgr %r1, %r15\n"
    "  jl 5b\n"
    "  .irp n, 8,9,10,11,12,13,14,15\n"
    "  ld %f\\n, 160+8*(\\n-8)(%r15)\n"
    "  .endr\n"
    "  lmg %r6, %r15, 224+48(%r15)\n"
    "  br %r14\n"
    ".size ResidueCapture_Call, .-ResidueCapture_Call\n"
    "\n"
    ".globl ResidueCapture_Leak\n"
    ".type ResidueCapture_Leak, @function\n"
    "ResidueCapture_Leak:\n"
    "  lay %r15, -192(%r15)\n"
    "  lg %r1, 0(%r2)\n"
    "  lg %r0, 8(%r2)\n"
    "  stg %r1, 168(%r15)\n"
    "  stg %r0, 176(%r15)\n"
    "  ld %f4, 0(%r2)\n"
    "  lay %r15, 192(%r15)\n"
    "  br %r14\n"
    ".size ResidueCapture_Leak, .-ResidueCapture_Leak\n"
    ".machine pop\n"
    ".popsection\n");

/* The kernel's word for the vector facility, which the capture's flags
 * carry as RESIDUE_S390_VX. */
unsigned ResidueCapture_Flags(void) {
  return (getauxval(AT_HWCAP) & HWCAP_S390_VX) != 0 ? RESIDUE_S390_VX : 0;
}

int ResidueCapture_GprCount(void) {
  return 12;
}

int ResidueCapture_VectorCount(unsigned flags) {
  return (flags & RESIDUE_S390_VX) != 0 ? 32 : 16;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  return (flags & RESIDUE_S390_VX) != 0 ? 16 : 8;
}

#else
#error \
    "the residue capture is written for x86-64, AArch64, 32-bit x86, 32-bit ARM, RISC-V, POWER and IBM Z"
#endif

#if defined(__x86_64__)
/* Both x86-64 captures store the same general registers, and 16 vector
 * registers or with AVX-512 32. */
int ResidueCapture_GprCount(void) {
  return 13;
}

int ResidueCapture_VectorCount(unsigned flags) {
  return (flags & RESIDUE_AVX512) != 0 ? 32 : 16;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
/* The processor check and the register widths of both x86 captures. */
unsigned ResidueCapture_Flags(void) {
  __builtin_cpu_init();
  unsigned flags = 0;
  /* Both tests include the system's support for the wider state. */
  if (__builtin_cpu_supports("avx")) {
    flags |= RESIDUE_AVX;
  }
  if (__builtin_cpu_supports("avx512f")) {
    flags |= RESIDUE_AVX512;
  }
  return flags;
}

int ResidueCapture_VectorBytes(unsigned flags) {
  if ((flags & RESIDUE_AVX512) != 0) {
    return 64;
  }
  return (flags & RESIDUE_AVX) != 0 ? 32 : 16;
}
#endif
