// SPDX-License-Identifier: Apache-2.0
//! host: seals and opens passwords through libRAZoDaRuvi.so.1, opens texts the
//! checked way (docs/hosts.md), and checks the results against KNOWN_FILE,
//! each failure, and calls from threads. KNOWN_FILE holds lines "HEX SEALED"
//! (a password's bytes in hex and its sealed text) and "malformed TEXT" or
//! "foreign TEXT" (a text the checked open must refuse so); the tests write it
//! for the tests' seed. No crates, no Cargo:
//!
//!     lib=$PWD/build/tests/hosts/lib
//!     rustc --edition 2021 -O -o host -L "native=$lib" -C link-arg=-l:libRAZoDaRuvi.so.1 \
//!           -C "link-arg=-Wl,-rpath,$lib" examples/hosts/rust/main.rs
//!     ./host known.txt
//!
//! The library is linked by its runtime name (-l: takes a file name), so no
//! libRAZoDaRuvi.so development link is needed, and found at run time through
//! the rpath. Against an installed library on the system's library path, drop
//! -L and the rpath. Compilers newer than Debian 12's 1.63 also take the name in
//! the source: #[link(name = "libRAZoDaRuvi.so.1", modifiers = "+verbatim")].
use std::ffi::CString;
use std::os::raw::{c_char, c_int};

// Rust's bool is C's one-byte bool.
extern "C" {
    fn VUDOV_Encrypt(password: *const c_char, out: *mut c_char, out_size: c_int) -> bool;
    fn VUDOV_Decrypt(sealed: *const c_char, out: *mut c_char, out_size: c_int) -> bool;
}

type Export = unsafe extern "C" fn(*const c_char, *mut c_char, c_int) -> bool;

const SEALED_BUFFER_SIZE: usize = 51; // VUDOV_SEALED_BUFFER_SIZE
const OPENED_BUFFER_SIZE: usize = 129; // VUDOV_OPENED_BUFFER_SIZE

/// Calls an export on `input`, zero-terminated, and the whole of `out`. An
/// inner zero byte would cut `input` short in C, so it fails here instead.
fn call(export: Export, input: &[u8], out: &mut [u8]) -> bool {
    match CString::new(input) {
        Ok(input) => unsafe { export(input.as_ptr(), out.as_mut_ptr().cast(), out.len() as c_int) },
        Err(_) => false,
    }
}

fn until_nul(out: &[u8]) -> &[u8] {
    &out[..out.iter().position(|&b| b == 0).unwrap_or(out.len())]
}

/// The sealed text of `password`, 1 to 18 bytes. A &str is UTF-8 already:
/// pass `s.as_bytes()`.
fn seal(password: &[u8]) -> Option<String> {
    let mut out = [0u8; SEALED_BUFFER_SIZE];
    if !call(VUDOV_Encrypt, password, &mut out) {
        return None;
    }
    String::from_utf8(until_nul(&out).to_vec()).ok()
}

/// The password bytes that `sealed` holds; String::from_utf8 gives its text.
/// Tolerant, as the library is: use `open_checked` where the passwords are text.
fn open(sealed: &str) -> Option<Vec<u8>> {
    let mut out = [0u8; OPENED_BUFFER_SIZE];
    if !call(VUDOV_Decrypt, sealed.as_bytes(), &mut out) {
        return None;
    }
    Some(until_nul(&out).to_vec())
}

/// What `open_checked` refuses a text for.
#[derive(Debug, PartialEq)]
enum Refused {
    /// Not in the form sealing gives.
    Malformed,
    /// In that form, but it opens to something that is not UTF-8 text or does
    /// not seal back to it: sealed under another seed, or damaged.
    Foreign,
}

/// Whether `text` is the tag and the Base64 of one or two blocks in the one
/// spelling sealing gives: the pattern of docs/hosts.md, written out (the
/// standard library has no regular expressions).
fn has_sealed_form(text: &str) -> bool {
    let digit = |c: &u8| c.is_ascii_alphanumeric() || *c == b'+' || *c == b'/';
    let body = match text.as_bytes().strip_prefix(b"!@#$%^") {
        Some(body) => body,
        None => return false,
    };
    let (digits, last, pad): (usize, &[u8], &[u8]) = match body.len() {
        24 => (21, b"AQgw", b"=="),
        44 => (42, b"AEIMQUYcgkosw048", b"="),
        _ => return false,
    };
    body[..digits].iter().all(digit) && last.contains(&body[digits]) && &body[digits + 1..] == pad
}

/// The password of a text sealed under this library's seed, as far as can be
/// told, or why it is refused.
fn open_checked(sealed: &str) -> Result<String, Refused> {
    if !has_sealed_form(sealed) {
        return Err(Refused::Malformed);
    }
    let bytes = open(sealed).ok_or(Refused::Foreign)?;
    // from_utf8 refuses invalid UTF-8, overlong forms and surrogates.
    let text = String::from_utf8(bytes).map_err(|_| Refused::Foreign)?;
    let control = |c: char| (c.is_control() && c != '\t');
    if text.is_empty() || text.chars().any(control) || seal(text.as_bytes()).as_deref() != Some(sealed) {
        return Err(Refused::Foreign);
    }
    Ok(text)
}

fn from_hex(hex: &str) -> Option<Vec<u8>> {
    let byte = |i| u8::from_str_radix(hex.get(i..i + 2)?, 16).ok();
    (0..hex.len()).step_by(2).map(byte).collect()
}

fn to_hex(bytes: &[u8]) -> String {
    bytes.iter().map(|b| format!("{:02x}", b)).collect()
}

#[derive(Default)]
struct Checks {
    run: u32,
    failed: u32,
}

impl Checks {
    fn check(&mut self, ok: bool, what: &str, got: &dyn std::fmt::Debug) {
        self.run += 1;
        if !ok {
            self.failed += 1;
            eprintln!("FAILED: {}: got {:?}", what, got);
        }
    }
}

/// Rust strings are UTF-8: these literals are the bytes the library takes,
/// whatever the locale says.
const PASSWORDS: [&str; 5] = ["hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码"];

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let table = match args.get(1).map(std::fs::read_to_string) {
        Some(Ok(table)) if args.len() == 2 => table,
        _ => {
            eprintln!("usage: host KNOWN_FILE");
            std::process::exit(2);
        }
    };
    let mut c = Checks::default();
    let mut known = std::collections::BTreeMap::new(); // password hex -> sealed text
    let mut refused = Vec::new();
    for line in table.lines() {
        match line.split_once(' ') {
            Some(("malformed", text)) => refused.push((Refused::Malformed, text.to_string())),
            Some(("foreign", text)) => refused.push((Refused::Foreign, text.to_string())),
            Some((hex, text)) if from_hex(hex).is_some() => {
                known.insert(hex.to_string(), text.to_string());
            }
            _ => {}
        }
    }

    for (hex, sealed) in &known {
        let password = from_hex(hex).unwrap_or_default();
        let got = seal(&password);
        c.check(got.as_ref() == Some(sealed), "seal", &(hex, got));
        let got = open(sealed);
        c.check(got.as_ref() == Some(&password), "open", &(sealed, got));
        let got = open_checked(sealed);
        c.check(got.as_ref().map(|t| t.as_bytes()) == Ok(&password[..]), "open_checked", &(sealed, got));
    }
    let sealed_of = |password: &str| known.get(&to_hex(password.as_bytes())).cloned().unwrap_or_default();
    for password in PASSWORDS {
        let got = seal(password.as_bytes());
        c.check(!sealed_of(password).is_empty() && got == Some(sealed_of(password)), "seal", &(password, got));
        let got = open_checked(&sealed_of(password));
        c.check(got.as_deref() == Ok(password), "open_checked", &(password, got));
    }
    let hunter22 = sealed_of("hunter22");
    let got = open_checked(&format!("{}\n", hunter22));
    c.check(got == Err(Refused::Malformed), "open_checked with a line ending", &got);
    for (want, text) in &refused {
        let got = open_checked(text);
        c.check(got.as_ref().err() == Some(want), "open_checked", &(text, got));
    }
    c.check(refused.len() >= 7, "texts to refuse", &refused.len());

    // Each failure returns false and leaves out as it was ('x' throughout);
    // None goes as NULL.
    let wrong_tag = format!("!@#$%&{}", hunter22.get(6..).unwrap_or(""));
    let too_long = format!("!@#$%^{}", "A".repeat(200));
    #[rustfmt::skip]
    let failures: [(&str, Export, Option<&str>, c_int); 13] = [
        ("seal NULL", VUDOV_Encrypt, None, SEALED_BUFFER_SIZE as c_int),
        ("seal into 0 bytes", VUDOV_Encrypt, Some("hunter22"), 0),
        ("seal into -1 bytes", VUDOV_Encrypt, Some("hunter22"), -1),
        ("seal an empty password", VUDOV_Encrypt, Some(""), SEALED_BUFFER_SIZE as c_int),
        ("seal 19 bytes", VUDOV_Encrypt, Some("0123456789abcdefghi"), SEALED_BUFFER_SIZE as c_int),
        ("seal 8 bytes into 30 (needs 31)", VUDOV_Encrypt, Some("hunter22"), 30),
        ("open NULL", VUDOV_Decrypt, None, OPENED_BUFFER_SIZE as c_int),
        ("open into 0 bytes", VUDOV_Decrypt, Some(&hunter22), 0),
        ("open into -1 bytes", VUDOV_Decrypt, Some(&hunter22), -1),
        ("open a wrong tag", VUDOV_Decrypt, Some(&wrong_tag), OPENED_BUFFER_SIZE as c_int),
        ("open a text shorter than the tag", VUDOV_Decrypt, Some("!@#$"), OPENED_BUFFER_SIZE as c_int),
        ("open a body too long", VUDOV_Decrypt, Some(&too_long), OPENED_BUFFER_SIZE as c_int),
        ("open hunter22 into 8 (needs 9)", VUDOV_Decrypt, Some(&hunter22), 8),
    ];
    for (what, export, input, size) in failures {
        let input = input.map(|text| CString::new(text).unwrap_or_default());
        let mut out = vec![b'x'; OPENED_BUFFER_SIZE];
        let in_ptr = input.as_ref().map_or(std::ptr::null(), |text| text.as_ptr());
        let ok = unsafe { export(in_ptr, out.as_mut_ptr().cast(), size) };
        c.check(!ok && out.iter().all(|&b| b == b'x'), what, &(ok, out));
    }
    let input = CString::new(hunter22.clone()).unwrap_or_default();
    let ok = unsafe { VUDOV_Decrypt(input.as_ptr(), std::ptr::null_mut(), OPENED_BUFFER_SIZE as c_int) };
    c.check(!ok, "open into NULL", &ok);
    let ok = unsafe { VUDOV_Encrypt(input.as_ptr(), std::ptr::null_mut(), SEALED_BUFFER_SIZE as c_int) };
    c.check(!ok, "seal into NULL", &ok);
    let mut out = [b'x'; 9];
    let ok = call(VUDOV_Decrypt, hunter22.as_bytes(), &mut out);
    c.check(ok && &out == b"hunter22\0", "open into 9 bytes", &(ok, out));

    // Threads, each sealing and opening every password again and again.
    let wrong: Vec<usize> = std::thread::scope(|scope| {
        let threads: Vec<_> = (0..8)
            .map(|_| {
                scope.spawn(|| {
                    let mut wrong = 0;
                    for _ in 0..50 {
                        for password in PASSWORDS {
                            let sealed = sealed_of(password);
                            if seal(password.as_bytes()) != Some(sealed.clone())
                                || open_checked(&sealed).as_deref() != Ok(password)
                            {
                                wrong += 1;
                            }
                        }
                    }
                    wrong
                })
            })
            .collect();
        threads.into_iter().map(|thread| thread.join().unwrap_or(usize::MAX)).collect()
    });
    c.check(wrong.iter().all(|&n| n == 0), "calls from threads", &wrong);

    if c.failed > 0 {
        eprintln!("rust host: {} of {} checks failed", c.failed, c.run);
        std::process::exit(1);
    }
    println!("rust host: {} checks passed", c.run);
}
