// SPDX-License-Identifier: Apache-2.0
//go:build !windows

package main

/*
#cgo LDFLAGS: -l:libRAZoDaRuvi.so.1
#include <stdbool.h>

bool VUDOV_Encrypt(const char *password, char *out, int outSize);
bool VUDOV_Decrypt(const char *sealed, char *out, int outSize);
*/
import "C"

import "unsafe"

// encrypt and decrypt call the exports on Go memory, with size as outSize:
// cgo lets C use a []byte during the call, as it holds no Go pointers. A nil
// slice goes as NULL. C.bool is C's one-byte bool.
func encrypt(in, out []byte, size int) bool {
	return bool(C.VUDOV_Encrypt(ptr(in), ptr(out), C.int(size)))
}

func decrypt(in, out []byte, size int) bool {
	return bool(C.VUDOV_Decrypt(ptr(in), ptr(out), C.int(size)))
}

func ptr(b []byte) *C.char {
	if b == nil {
		return nil
	}
	return (*C.char)(unsafe.Pointer(&b[0]))
}

// load has nothing to do: the system's loader found the library at start.
func load() error { return nil }
