// SPDX-License-Identifier: Apache-2.0
// Command host seals and opens passwords through the library, opens texts the
// checked way (docs/hosts.md), and checks the results against KNOWN_FILE,
// each failure, and calls from goroutines. KNOWN_FILE holds lines "HEX
// SEALED" (a password's bytes in hex and its sealed text) and "malformed
// TEXT" or "foreign TEXT" (a text the checked open must refuse so); the tests
// write it for the tests' seed. The library's
// declarations are in razodaruvi_cgo.go (Linux and other systems, with cgo)
// and razodaruvi_windows.go (Windows, package syscall, no cgo).
//
// On Linux it links the library by its runtime name (-l: takes a file name),
// so no libRAZoDaRuvi.so development link is needed. Against the build tree's
// test copy, from the project's root; the rpath finds the library at run time:
//
//	lib=$PWD/build/tests/hosts/lib
//	(cd examples/hosts/go && CGO_LDFLAGS="-L$lib -Wl,-rpath,$lib" go build -o ../../../host .)
//	./host known.txt
//
// Against an installed library on the system's library path: plain go build.
// For Windows, build on any system and keep host.exe beside RAZoDaRuvi.dll:
//
//	cd examples/hosts/go && GOOS=windows GOARCH=amd64 CGO_ENABLED=0 go build -o host.exe .
//	host.exe KNOWN_FILE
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
	"regexp"
	"strings"
	"sync"
	"unicode/utf8"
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
	if in == nil || !encrypt(in, out, len(out)) {
		return "", errors.New("cannot seal: the password must be 1 to 18 bytes")
	}
	return string(out[:bytes.IndexByte(out, 0)]), nil
}

// open returns the password bytes that sealed holds; string(b) is its text.
// Tolerant, as the library is: use openChecked where the passwords are text.
func open(sealed string) ([]byte, error) {
	in, out := cString([]byte(sealed)), make([]byte, openedBufferSize)
	if in == nil || !decrypt(in, out, len(out)) {
		return nil, errors.New("cannot open: not a sealed text")
	}
	return out[:bytes.IndexByte(out, 0)], nil
}

// Go's $ matches only at the very end of the text.
var sealedForm = regexp.MustCompile(`^!@#\$%\^([A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)$`)

// What openChecked made of a text.
var (
	errMalformed = errors.New("not a sealed text: not in the form sealing gives")
	errForeign   = errors.New("not sealed with this library's seed, or damaged")
)

// openChecked returns the password of a text sealed under this library's
// seed, as far as can be told; errMalformed for a text not in the form
// sealing gives; errForeign for one in that form that opens to something that
// is not UTF-8 text or does not seal back to it (another seed, or damage).
func openChecked(sealed string) (string, error) {
	if !sealedForm.MatchString(sealed) {
		return "", errMalformed
	}
	opened, err := open(sealed)
	if err != nil || len(opened) == 0 || !isText(opened) {
		return "", errForeign
	}
	if again, err := seal(opened); err != nil || again != sealed {
		return "", errForeign
	}
	return string(opened), nil
}

// isText: valid UTF-8 (utf8.Valid refuses surrogates and overlong forms) with
// no control character but tab.
func isText(b []byte) bool {
	if !utf8.Valid(b) {
		return false
	}
	for _, r := range string(b) {
		if (r < 0x20 && r != '\t') || (r >= 0x7F && r < 0xA0) {
			return false
		}
	}
	return true
}

var (
	mutex          sync.Mutex
	checks, failed int
)

func check(ok bool, format string, args ...any) {
	mutex.Lock()
	defer mutex.Unlock()
	checks++
	if !ok {
		failed++
		fmt.Fprintf(os.Stderr, "FAILED: "+format+"\n", args...)
	}
}

// Go strings are UTF-8: these literals are the bytes the library takes,
// whatever the locale says.
var passwords = []string{"hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码"}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: host KNOWN_FILE")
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
	var refused [][2]string
	for _, line := range strings.Split(string(table), "\n") {
		word, rest, found := strings.Cut(line, " ")
		if !found {
			continue
		}
		if word == "malformed" || word == "foreign" {
			refused = append(refused, [2]string{word, rest})
		} else if _, err := hex.DecodeString(word); err == nil {
			known[word] = rest
		}
	}

	for hexPassword, text := range known {
		password, _ := hex.DecodeString(hexPassword)
		sealed, err := seal(password)
		check(err == nil && sealed == text, "seal %s: got %q, %v", hexPassword, sealed, err)
		opened, err := open(text)
		check(err == nil && bytes.Equal(opened, password), "open %s: got %x, %v", text, opened, err)
		checked, err := openChecked(text)
		check(err == nil && checked == string(password), "openChecked %s: got %q, %v", text, checked, err)
	}
	for _, password := range passwords {
		text := known[hex.EncodeToString([]byte(password))]
		sealed, err := seal([]byte(password))
		check(text != "" && err == nil && sealed == text, "seal %s: got %q, %v", password, sealed, err)
		checked, err := openChecked(text)
		check(err == nil && checked == password, "openChecked %s: got %q, %v", text, checked, err)
	}
	hunter22 := known[hex.EncodeToString([]byte("hunter22"))]
	_, err = openChecked(hunter22 + "\n")
	check(err == errMalformed, "openChecked with a line ending: %v", err)
	for _, r := range refused {
		want := map[string]error{"malformed": errMalformed, "foreign": errForeign}[r[0]]
		_, err := openChecked(r[1])
		check(err == want, "openChecked %q: got %v", r[1], err)
	}
	check(len(refused) >= 7, "%s holds %d texts to refuse", os.Args[1], len(refused))

	// Each failure returns false and leaves out as it was ('x' throughout); a
	// nil in goes as NULL.
	failures := []struct {
		what string
		call func(in, out []byte, size int) bool
		in   []byte
		size int
	}{
		{"seal NULL", encrypt, nil, sealedBufferSize},
		{"seal into 0 bytes", encrypt, cString([]byte("hunter22")), 0},
		{"seal into -1 bytes", encrypt, cString([]byte("hunter22")), -1},
		{"seal an empty password", encrypt, cString([]byte("")), sealedBufferSize},
		{"seal 19 bytes", encrypt, cString([]byte("0123456789abcdefghi")), sealedBufferSize},
		{"seal 8 bytes into 30 (needs 31)", encrypt, cString([]byte("hunter22")), 30},
		{"open NULL", decrypt, nil, openedBufferSize},
		{"open into 0 bytes", decrypt, cString([]byte(hunter22)), 0},
		{"open into -1 bytes", decrypt, cString([]byte(hunter22)), -1},
		{"open a wrong tag", decrypt, cString([]byte("!@#$%&" + strings.TrimPrefix(hunter22, "!@#$%^"))), openedBufferSize},
		{"open a text shorter than the tag", decrypt, cString([]byte("!@#$")), openedBufferSize},
		{"open a body too long", decrypt, cString([]byte("!@#$%^" + strings.Repeat("A", 200))), openedBufferSize},
		{"open hunter22 into 8 (needs 9)", decrypt, cString([]byte(hunter22)), 8},
	}
	for _, f := range failures {
		out := bytes.Repeat([]byte{'x'}, openedBufferSize)
		ok := f.call(f.in, out, f.size)
		check(!ok && bytes.Count(out, []byte{'x'}) == len(out), "%s: returned %v, out %q", f.what, ok, out)
	}
	check(!encrypt(cString([]byte("hunter22")), nil, sealedBufferSize), "seal into NULL")
	check(!decrypt(cString([]byte(hunter22)), nil, openedBufferSize), "open into NULL")
	out := bytes.Repeat([]byte{'x'}, 9)
	ok := decrypt(cString([]byte(hunter22)), out, len(out))
	check(ok && string(out) == "hunter22\x00", "open hunter22 into 9: returned %v, out %q", ok, out)

	// Goroutines, each sealing and opening every password again and again.
	var group sync.WaitGroup
	for g := 0; g < 8; g++ {
		group.Add(1)
		go func() {
			defer group.Done()
			wrong := 0
			for round := 0; round < 50; round++ {
				for _, password := range passwords {
					text := known[hex.EncodeToString([]byte(password))]
					sealed, err := seal([]byte(password))
					checked, err2 := openChecked(text)
					if err != nil || sealed != text || err2 != nil || checked != password {
						wrong++
					}
				}
			}
			check(wrong == 0, "calls from a goroutine: %d wrong", wrong)
		}()
	}
	group.Wait()

	if failed > 0 {
		fmt.Fprintf(os.Stderr, "go host: %d of %d checks failed\n", failed, checks)
		os.Exit(1)
	}
	fmt.Printf("go host: %d checks passed\n", checks)
}
