//! host: seals and opens the known passwords (KAT_FILE: lines "HEX SEALED", as
//! tests/data/sealed_kat.txt for the tests' seed) through libRAZoDaRuvi.so.1,
//! and checks that each failure reads as one. No crates, no Cargo:
//!
//!     lib=$PWD/build/tests/hosts/lib
//!     rustc --edition 2021 -O -o host -L "native=$lib" -C link-arg=-l:libRAZoDaRuvi.so.1 \
//!           -C "link-arg=-Wl,-rpath,$lib" examples/hosts/rust/main.rs
//!     ./host tests/data/sealed_kat.txt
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
fn open(sealed: &str) -> Option<Vec<u8>> {
    let mut out = [0u8; OPENED_BUFFER_SIZE];
    if !call(VUDOV_Decrypt, sealed.as_bytes(), &mut out) {
        return None;
    }
    Some(until_nul(&out).to_vec())
}

fn from_hex(hex: &str) -> Option<Vec<u8>> {
    let byte = |i| u8::from_str_radix(hex.get(i..i + 2)?, 16).ok();
    (0..hex.len()).step_by(2).map(byte).collect()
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

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let table = match args.get(1).map(std::fs::read_to_string) {
        Some(Ok(table)) if args.len() == 2 => table,
        _ => {
            eprintln!("usage: host KAT_FILE");
            std::process::exit(2);
        }
    };
    let mut c = Checks::default();
    let (mut hunter2, mut secret) = (String::new(), String::new());
    for line in table.lines().filter(|line| !line.starts_with('#')) {
        let fields: Vec<&str> = line.split_whitespace().collect();
        if let [hex, sealed] = fields[..] {
            let password = from_hex(hex).unwrap_or_default(); // bad hex: empty, which fails to seal
            let got = seal(&password);
            c.check(got.as_deref() == Some(sealed), "seal", &(hex, got));
            let got = open(sealed);
            c.check(got.as_ref() == Some(&password), "open", &(sealed, got));
            match hex {
                "68756e74657232" => hunter2 = sealed.to_string(),
                "e5af86e7a081" => secret = sealed.to_string(),
                _ => {}
            }
        }
    }
    let rows = [&hunter2, &secret];
    let found = !hunter2.is_empty() && !secret.is_empty();
    c.check(found, "rows for hunter2, 密码", &rows);

    // Through Rust's own string type: "密码" is the bytes e5af86e7a081.
    let got = seal("密码".as_bytes());
    c.check(got.as_ref() == Some(&secret), "seal 密码", &got);
    let got = open(&secret).map(String::from_utf8);
    c.check(got == Some(Ok("密码".to_string())), "open 密码", &got);

    // Each failure returns false and leaves out as it was ('x' throughout).
    let wrong_tag = format!("!@#$%&{}", hunter2.get(6..).unwrap_or(""));
    #[rustfmt::skip]
    let failures: [(&str, Export, &str, usize); 6] = [
        ("seal an empty password", VUDOV_Encrypt, "", SEALED_BUFFER_SIZE),
        ("seal 19 bytes", VUDOV_Encrypt, "0123456789abcdefghi", SEALED_BUFFER_SIZE),
        ("seal 8 bytes into 30 (needs 31)", VUDOV_Encrypt, "passw0rd", 30),
        ("open a wrong tag", VUDOV_Decrypt, &wrong_tag, OPENED_BUFFER_SIZE),
        ("open a text shorter than the tag", VUDOV_Decrypt, "!@#$", OPENED_BUFFER_SIZE),
        ("open hunter2 into 7 (needs 8)", VUDOV_Decrypt, &hunter2, 7),
    ];
    for (what, export, input, size) in failures {
        let mut out = vec![b'x'; size];
        let ok = call(export, input.as_bytes(), &mut out);
        c.check(!ok && out.iter().all(|&b| b == b'x'), what, &(ok, out));
    }
    let mut out = [b'x'; 8];
    let ok = call(VUDOV_Decrypt, hunter2.as_bytes(), &mut out);
    c.check(ok && &out == b"hunter2\0", "open into 8 bytes", &(ok, out));

    if c.failed > 0 {
        eprintln!("rust host: {} of {} checks failed", c.failed, c.run);
        std::process::exit(1);
    }
    println!("rust host: {} checks passed", c.run);
}
