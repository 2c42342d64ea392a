// SPDX-License-Identifier: Apache-2.0
//go:build windows

package main

import (
	"os"
	"path/filepath"
	"syscall"
	"unsafe"
)

// The DLL is loaded by its full path beside host.exe: for a bare name,
// syscall would also look in the current folder and on PATH.
var (
	exe, _       = os.Executable()
	razodaruvi   = syscall.NewLazyDLL(filepath.Join(filepath.Dir(exe), "RAZoDaRuvi.dll"))
	vudovEncrypt = razodaruvi.NewProc("VUDOV_Encrypt") // bool (const char *password, char *out, int outSize)
	vudovDecrypt = razodaruvi.NewProc("VUDOV_Decrypt") // bool (const char *sealed, char *out, int outSize)
)

// call passes in, zero-terminated, and out to proc and reads the C bool it
// returns. r1 is the whole RAX (EAX) register, but a C bool fills only its
// low byte, AL, and the calling convention leaves the rest undefined: read
// byte(r1), never r1 != 0. The conversions to uintptr stay inside the Call
// expression, which keeps the buffers alive and in place until it returns.
// A nil slice goes as NULL.
func call(proc *syscall.LazyProc, in, out []byte, size int) bool {
	r1, _, _ := proc.Call(uintptr(ptr(in)), uintptr(ptr(out)), uintptr(size))
	return byte(r1) != 0
}

func ptr(b []byte) unsafe.Pointer {
	if b == nil {
		return nil
	}
	return unsafe.Pointer(&b[0])
}

func encrypt(in, out []byte, size int) bool { return call(vudovEncrypt, in, out, size) }
func decrypt(in, out []byte, size int) bool { return call(vudovDecrypt, in, out, size) }

// load finds the DLL and both exports, so that a missing one is an error
// rather than a panic at the first call.
func load() error {
	if err := vudovEncrypt.Find(); err != nil {
		return err
	}
	return vudovDecrypt.Find()
}
