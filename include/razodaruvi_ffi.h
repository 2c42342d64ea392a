/* SPDX-License-Identifier: Apache-2.0 */
/* razodaruvi_ffi.h: the declarations of razodaruvi.h as plain C, without
 * preprocessor lines, attributes or calling conventions, for the FFI parsers
 * that read C text as it is:
 *
 *   Python cffi:  ffi.cdef(text); library = ffi.dlopen("libRAZoDaRuvi.so.1")
 *   PHP FFI:      $ffi = FFI::cdef($text, "libRAZoDaRuvi.so.1");
 *
 * The contract of each function is in razodaruvi.h, which a C or C++ program
 * includes instead of this file. For the 32-bit Windows DLL built with the
 * stdcall convention, write __stdcall before each function's name. */
enum {
  /* The longest password that can be sealed. Bytes, not characters: a UTF-8
   * character takes up to 4 bytes. */
  VUDOV_PASSWORD_MAX = 18,
  /* Lengths of a sealed text, without its terminator. */
  VUDOV_SEALED_SHORT = 30, /* password of 1 to 16 bytes */
  VUDOV_SEALED_LONG = 50,  /* password of 17 or 18 bytes */
  /* An |out| of this size holds any sealed text with its terminator. */
  VUDOV_SEALED_BUFFER_SIZE = VUDOV_SEALED_LONG + 1,
  /* The longest text |VUDOV_Decrypt| can return: a text sealed under another
   * seed, or damaged, opens to up to this many bytes. */
  VUDOV_OPENED_MAX = 128,
  /* An |out| of this size holds anything |VUDOV_Decrypt| can return. */
  VUDOV_OPENED_BUFFER_SIZE = VUDOV_OPENED_MAX + 1
};

bool VUDOV_Encrypt(const char* password, char* out, int outSize);
bool VUDOV_Decrypt(const char* sealed, char* out, int outSize);
