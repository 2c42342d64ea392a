// Command host seals and opens the known passwords (KAT_FILE: lines "HEX
// SEALED", as tests/data/sealed_kat.txt for the tests' seed) through the
// library, and checks that each failure reads as one. The library's
// declarations are in razodaruvi_cgo.go (Linux and other systems, with cgo)
// and razodaruvi_windows.go (Windows, package syscall, no cgo).
//
// On Linux it links the library by its runtime name (-l: takes a file name),
// so no libRAZoDaRuvi.so development link is needed. Against the build tree's
// test copy, from the project's root; the rpath finds the library at run time:
//
//	lib=$PWD/build/tests/hosts/lib
//	(cd examples/hosts/go && CGO_LDFLAGS="-L$lib -Wl,-rpath,$lib" go build -o ../../../host .)
//	./host tests/data/sealed_kat.txt
//
// Against an installed library on the system's library path: plain go build.
// For Windows, build on any system and keep host.exe beside RAZoDaRuvi.dll:
//
//	cd examples/hosts/go && GOOS=windows GOARCH=amd64 CGO_ENABLED=0 go build -o host.exe .
//	host.exe KAT_FILE
//
// With GOARCH=386 it calls the cdecl and the stdcall 32-bit DLL alike, as
// Proc.Call restores the stack pointer after the call.
package main

import (
	"bytes"
	"encoding/hex"
	"errors"
	"fmt"
	"os"
	"strings"
)

const (
	sealedBufferSize = 51  // VUDOV_SEALED_BUFFER_SIZE
	openedBufferSize = 129 // VUDOV_OPENED_BUFFER_SIZE
)

// cString adds the terminator C reads up to. A zero byte inside s would cut
// the string short in C, so such an s gives nil, which fails.
func cString(s []byte) []byte {
	if bytes.IndexByte(s, 0) >= 0 {
		return nil
	}
	return append(s[:len(s):len(s)], 0)
}

// seal returns the sealed text of password, 1 to 18 bytes. A Go string is
// already UTF-8: pass []byte(s).
func seal(password []byte) (string, error) {
	in, out := cString(password), make([]byte, sealedBufferSize)
	if in == nil || !encrypt(in, out) {
		return "", errors.New("cannot seal: the password must be 1 to 18 bytes")
	}
	return string(out[:bytes.IndexByte(out, 0)]), nil
}

// open returns the password bytes that sealed holds; string(b) is its text.
func open(sealed string) ([]byte, error) {
	in, out := cString([]byte(sealed)), make([]byte, openedBufferSize)
	if in == nil || !decrypt(in, out) {
		return nil, errors.New("cannot open: not a sealed text")
	}
	return out[:bytes.IndexByte(out, 0)], nil
}

var checks, failed int

func check(ok bool, format string, args ...any) {
	checks++
	if !ok {
		failed++
		fmt.Fprintf(os.Stderr, "FAILED: "+format+"\n", args...)
	}
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: host KAT_FILE")
		os.Exit(2)
	}
	table, err := os.ReadFile(os.Args[1])
	if err == nil {
		err = load()
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(2)
	}
	known := map[string]string{} // password hex -> sealed text
	for _, line := range strings.Split(string(table), "\n") {
		fields := strings.Fields(line)
		if len(fields) != 2 || strings.HasPrefix(fields[0], "#") {
			continue
		}
		password, _ := hex.DecodeString(fields[0]) // bad hex: nil, which fails to seal
		sealed, err := seal(password)
		check(err == nil && sealed == fields[1], "seal %s: got %q, %v", fields[0], sealed, err)
		opened, err := open(fields[1])
		check(err == nil && bytes.Equal(opened, password), "open %s: got %x, %v", fields[1], opened, err)
		known[fields[0]] = fields[1]
	}
	hunter2, secret := known["68756e74657232"], known["e5af86e7a081"]
	check(hunter2 != "" && secret != "", "%s lacks the rows for hunter2 and 密码", os.Args[1])

	// Through Go's own string type: "密码" is the bytes e5af86e7a081.
	sealed, err := seal([]byte("密码"))
	check(err == nil && sealed == secret, "seal 密码: got %q, %v", sealed, err)
	opened, err := open(secret)
	check(err == nil && string(opened) == "密码", "open 密码: got %q, %v", opened, err)

	// Each failure returns false and leaves out as it was ('x' throughout).
	failures := []struct {
		what string
		call func(in, out []byte) bool
		in   string
		size int
	}{
		{"seal an empty password", encrypt, "", sealedBufferSize},
		{"seal 19 bytes", encrypt, "0123456789abcdefghi", sealedBufferSize},
		{"seal 8 bytes into 30 (needs 31)", encrypt, "passw0rd", 30},
		{"open a wrong tag", decrypt, "!@#$%&" + strings.TrimPrefix(hunter2, "!@#$%^"), openedBufferSize},
		{"open a text shorter than the tag", decrypt, "!@#$", openedBufferSize},
		{"open hunter2 into 7 (needs 8)", decrypt, hunter2, 7},
	}
	for _, f := range failures {
		out := bytes.Repeat([]byte{'x'}, f.size)
		ok := f.call(cString([]byte(f.in)), out)
		check(!ok && bytes.Count(out, []byte{'x'}) == f.size, "%s: returned %v, out %q", f.what, ok, out)
	}
	out := bytes.Repeat([]byte{'x'}, 8)
	ok := decrypt(cString([]byte(hunter2)), out)
	check(ok && string(out) == "hunter2\x00", "open hunter2 into 8: returned %v, out %q", ok, out)

	if failed > 0 {
		fmt.Fprintf(os.Stderr, "go host: %d of %d checks failed\n", failed, checks)
		os.Exit(1)
	}
	fmt.Printf("go host: %d checks passed\n", checks)
}
