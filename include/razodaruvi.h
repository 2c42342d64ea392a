/* SPDX-License-Identifier: Apache-2.0 */
/*
 * razodaruvi.h: seal a short password into printable text and open it again.
 *
 * A sealed text is the tag VUDOV_TAG ("!@#$%^") followed by the Base64 form of
 * the password, zero-padded to whole 16-byte blocks and encrypted with
 * AES-128-CBC under a key made from the library's build-time key seed. It is
 * plain printable ASCII: 30 characters for a password of 1 to 16 bytes, 50 for
 * 17 or 18 bytes. Equal passwords give equal sealed texts, and a text opens
 * correctly only in a library built with the seed that sealed it.
 *
 * Both functions are reentrant and may be called from any number of threads
 * at once. They allocate nothing and perform no I/O. What they keep between
 * calls is set up once, on the first call in the process: the cipher's path
 * for the processor, its lookup tables (where it runs on them) and the mask
 * that unmasks the key seed.
 *
 * Both return a one-byte bool, and set the whole return register (eax, w0) to
 * 0 or 1, so that a host that declares the result as a 32-bit integer (BOOL,
 * int) reads it right as well. Failure is 0: in a language where 0 counts as
 * true (Ruby, Lua, Scheme, Elixir among them), compare the result with 0
 * rather than test it as it is, or every failure reads as success.
 *
 * The same declarations without the preprocessor, for FFI parsers (Python's
 * cffi, PHP's FFI::cdef) that take C text as it is: razodaruvi_ffi.h. How each
 * language loads the library and reads the results: docs/hosts.md.
 */
#ifndef RAZODARUVI_H_
#define RAZODARUVI_H_

#if defined(_WIN32)
#if defined(RAZODARUVI_BUILDING)
#define RAZODARUVI_API __declspec(dllexport)
#else
#define RAZODARUVI_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define RAZODARUVI_API __attribute__((visibility("default")))
#else
#define RAZODARUVI_API
#endif

/* The exports' calling convention on 32-bit Windows: __cdecl, or __stdcall
 * for a DLL built with RAZODARUVI_WIN32_CALLING_CONVENTION=stdcall, as the
 * razodaruvi_config.h that the DLL's build wrote, and installed beside this
 * header, says. Spelled out so that the compiler's default (/Gz, -mrtd)
 * cannot change it. x64 has a single convention. */
#if defined(_WIN32) && !defined(_WIN64)
#include "razodaruvi_config.h"
#endif
#if defined(_WIN32) && !defined(_WIN64) && RAZODARUVI_WIN32_STDCALL
#define RAZODARUVI_CALL __stdcall
#elif defined(_WIN32)
#define RAZODARUVI_CALL __cdecl
#else
#define RAZODARUVI_CALL
#endif

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* The six characters every sealed text begins with. */
#define VUDOV_TAG "!@#$%^"

/* Sizes a host needs, in bytes. */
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

/* VUDOV_Encrypt seals |password|, a zero-terminated string of 1 to
 * |VUDOV_PASSWORD_MAX| bytes, and writes the zero-terminated sealed text to
 * |out|, a buffer of |outSize| bytes. The sealed text needs
 * |VUDOV_SEALED_SHORT| + 1 bytes of |out| for a password of 1 to 16 bytes and
 * |VUDOV_SEALED_LONG| + 1 bytes for 17 or 18 bytes.
 *
 * It returns true on success. Bytes of |out| after the terminator keep their
 * old values, except |out[outSize - 1]|, which is set to zero.
 *
 * It returns false, and leaves |out| untouched, when |password| or |out| is
 * NULL, |outSize| is 0 or negative, the password is empty or longer than
 * |VUDOV_PASSWORD_MAX| bytes, or the sealed text and its terminator do not fit
 * in |outSize| bytes.
 *
 * The caller must pass a |password| that is zero-terminated or holds at least
 * |VUDOV_PASSWORD_MAX| + 1 readable bytes (no more are read), and an |out| of
 * at least |outSize| writable bytes. */
RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Encrypt(const char* password, char* out, int outSize);

/* VUDOV_Decrypt opens |sealed|, a zero-terminated sealed text, and writes the
 * password it holds to |out|, a buffer of |outSize| bytes, as a zero-terminated
 * string.
 *
 * Opening is tolerant, so that texts copied around in configuration files
 * still open: a "+ " right after the tag is skipped, and anything after the
 * first Base64 group that ends in "=" (a line ending, trailing text) is
 * ignored.
 *
 * It returns true on success, with |out| as for |VUDOV_Encrypt|. Success does
 * not prove that the text was sealed by this library: a tagged text whose
 * body is empty or not Base64 opens to the empty string, and a text sealed
 * under another seed, or damaged, opens to whatever bytes its decryption gives,
 * up to the first zero byte (at most |VUDOV_OPENED_MAX| bytes).
 *
 * Sealing the result again and comparing it with |sealed| catches a text that
 * is damaged or extended (a "+ ", trailing text, an empty or broken body) and
 * a two-block text from another seed, but not most one-block texts from
 * another seed: those open to 16 random bytes, or fewer when the last are
 * zero, which seal back to that very text. What tells them apart is that
 * random bytes are almost never text: a host whose passwords are UTF-8 text
 * can refuse a result that is not valid UTF-8 or holds a control character
 * other than tab (razodaruvi::is_text in razodaruvi.hpp, which gives the rule
 * exactly; razodaruvi::open_checked there makes both checks).
 *
 * It returns false, and leaves |out| untouched, when |sealed| or |out| is
 * NULL, |outSize| is 0 or negative, |sealed| does not begin with |VUDOV_TAG|,
 * its body would decode to more than |VUDOV_OPENED_MAX| bytes (a body longer
 * than a sealed text's, up to that, opens like any other), or the password and
 * its terminator do not fit in |outSize| bytes.
 *
 * The caller must pass a zero-terminated |sealed| and an |out| of at least
 * |outSize| writable bytes; |VUDOV_OPENED_BUFFER_SIZE| is always enough. */
RAZODARUVI_API bool RAZODARUVI_CALL VUDOV_Decrypt(const char* sealed, char* out, int outSize);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RAZODARUVI_H_ */
