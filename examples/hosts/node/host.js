// SPDX-License-Identifier: Apache-2.0
// host.js: seals and opens passwords through libRAZoDaRuvi.so.1 with koffi,
// opens texts the checked way (docs/hosts.md), and checks the results against
// KNOWN_FILE, each failure, and calls from worker threads.
//
//     npm install koffi
//     node host.js KNOWN_FILE
//
// KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
// sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
// open must refuse so); the tests write it for the tests' seed. koffi.load is
// given the runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks
// for on the system's library path; "libRAZoDaRuvi.so" exists only in a
// development install. Against the build tree's test copy, from a folder
// where koffi is installed:
//
//     LD_LIBRARY_PATH=$RAZODARUVI/build/tests/hosts/lib node host.js known.txt
//
// LD_LIBRARY_PATH stands in for the system's library path; with an installed
// library no variable is needed. On Windows the name is RAZoDaRuvi.dll; for
// the 32-bit DLL built with the stdcall convention, write __stdcall before
// each function's name in the declarations.
'use strict';
const fs = require('fs');
const util = require('util');
const koffi = require('koffi');

const library = koffi.load(process.platform === 'win32' ? 'RAZoDaRuvi.dll' : 'libRAZoDaRuvi.so.1');
// bool is C's one-byte bool, which koffi returns as true or false.
const VUDOV_Encrypt = library.func('bool VUDOV_Encrypt(const char *password, char *out, int outSize)');
const VUDOV_Decrypt = library.func('bool VUDOV_Decrypt(const char *sealed, char *out, int outSize)');

const SEALED_BUFFER_SIZE = 51; // VUDOV_SEALED_BUFFER_SIZE
const OPENED_BUFFER_SIZE = 129; // VUDOV_OPENED_BUFFER_SIZE

// The bytes C reads, with their terminator: a Buffer as it is, a string as
// UTF-8, whatever the locale. null for a zero byte inside, which would end
// the C string early, or for a string with a lone surrogate, which UTF-8
// cannot carry (Buffer.from would put U+FFFD in its place).
function cString(input) {
  const bytes = Buffer.from(input, 'utf8');
  if (bytes.includes(0) || (typeof input === 'string' && bytes.toString('utf8') !== input)) {
    return null;
  }
  return Buffer.concat([bytes, Buffer.alloc(1)]);
}

// A C string ends at its first zero byte: Buffer.toString() alone would keep
// the zeros after it, which look the same on screen but compare unequal.
function upToZero(buffer) {
  return buffer.subarray(0, buffer.indexOf(0));
}

// The sealed text of password (a string or a Buffer of 1 to 18 bytes), or null.
function seal(password) {
  const input = cString(password);
  const out = Buffer.alloc(SEALED_BUFFER_SIZE);
  if (input === null || !VUDOV_Encrypt(input, out, out.length)) return null;
  return upToZero(out).toString('latin1');
}

// The password bytes that sealed holds (a Buffer), or null. Tolerant, as the
// library is: use openChecked where the passwords are text.
function open(sealed) {
  const input = cString(sealed);
  const out = Buffer.alloc(OPENED_BUFFER_SIZE);
  if (input === null || !VUDOV_Decrypt(input, out, out.length)) return null;
  return Buffer.from(upToZero(out));
}

const SEALED_FORM = /^!@#\$%\^([A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)$/;
const CONTROL = /[\u0000-\u0008\u000a-\u001f\u007f-\u009f]/;
// fatal: invalid UTF-8 throws rather than turning into U+FFFD; ignoreBOM: a
// leading U+FEFF stays part of the password.
const UTF8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// {status: 'ok', password} for a text sealed under this library's seed, as
// far as can be told; {status: 'malformed'} for one not in the form sealing
// gives; {status: 'foreign'} for one in that form that opens to something
// that is not text or does not seal back to it: another seed, or damage.
function openChecked(sealed) {
  if (typeof sealed !== 'string' || !SEALED_FORM.test(sealed)) return { status: 'malformed' };
  const bytes = open(sealed);
  let password = null;
  try {
    password = bytes === null ? null : UTF8.decode(bytes);
  } catch (error) {
    if (!(error instanceof TypeError)) throw error;
  }
  if (password === null || password === '' || CONTROL.test(password) || seal(bytes) !== sealed) {
    return { status: 'foreign' };
  }
  return { status: 'ok', password };
}

// The checks.
let checks = 0;
let failed = 0;
function check(ok, what) {
  checks++;
  if (!ok) {
    failed++;
    console.error(`FAILED: ${what}`);
  }
}
const show = (value) => (Buffer.isBuffer(value) ? value.toString('hex') : JSON.stringify(value));

// Each passes through the language's own strings: the library gets their
// UTF-8 bytes whatever the locale says.
const PASSWORDS = ['hunter22', 'p@ss w0rd!', 'Tr0ub4dor&3 horse!', 'pässwörd', '密码密码'];

async function main() {
  if (process.argv.length !== 3) {
    console.error('usage: node host.js KNOWN_FILE');
    return 2;
  }
  const known = new Map(); // password hex -> sealed text
  const refused = [];
  for (const line of fs.readFileSync(process.argv[2], 'latin1').split('\n')) {
    const space = line.indexOf(' ');
    const [word, rest] = [line.slice(0, space), line.slice(space + 1)];
    if (word === 'malformed' || word === 'foreign') {
      refused.push([word, rest]);
    } else if (/^([0-9a-f]{2})+$/.test(word) && rest !== '') {
      known.set(word, rest);
    }
  }

  for (const [hex, sealed] of known) {
    const password = Buffer.from(hex, 'hex');
    check(seal(password) === sealed, `seal ${hex}: got ${show(seal(password))}`);
    check(password.equals(open(sealed) || Buffer.alloc(0)), `open ${sealed}: got ${show(open(sealed))}`);
    const checked = openChecked(sealed);
    check(checked.status === 'ok' && Buffer.from(checked.password).equals(password),
          `openChecked ${sealed}: got ${show(checked)}`);
  }
  for (const password of PASSWORDS) {
    const sealed = known.get(Buffer.from(password, 'utf8').toString('hex'));
    check(sealed !== undefined && seal(password) === sealed, `seal ${password}: got ${show(seal(password))}`);
    const checked = openChecked(sealed);
    check(checked.status === 'ok' && checked.password === password, `openChecked ${sealed}: got ${show(checked)}`);
  }
  const hunter22 = known.get(Buffer.from('hunter22').toString('hex')) || '';
  check(openChecked(hunter22 + '\n').status === 'malformed', 'openChecked with a line ending');
  for (const [status, text] of refused) {
    check(openChecked(text).status === status, `openChecked ${text}: got ${show(openChecked(text))}`);
  }
  check(refused.length >= 7, `${process.argv[2]} holds ${refused.length} texts to refuse`);

  // Each failure returns false and leaves out as it was ('x' throughout);
  // a NULL out can only be seen to fail.
  const failures = [
    ['seal NULL', VUDOV_Encrypt, null, SEALED_BUFFER_SIZE],
    ['seal into 0 bytes', VUDOV_Encrypt, 'hunter22', 0],
    ['seal into -1 bytes', VUDOV_Encrypt, 'hunter22', -1],
    ['seal an empty password', VUDOV_Encrypt, '', SEALED_BUFFER_SIZE],
    ['seal 19 bytes', VUDOV_Encrypt, '0123456789abcdefghi', SEALED_BUFFER_SIZE],
    ['seal 8 bytes into 30 (needs 31)', VUDOV_Encrypt, 'hunter22', 30],
    ['open NULL', VUDOV_Decrypt, null, OPENED_BUFFER_SIZE],
    ['open into 0 bytes', VUDOV_Decrypt, hunter22, 0],
    ['open into -1 bytes', VUDOV_Decrypt, hunter22, -1],
    ['open a wrong tag', VUDOV_Decrypt, '!@#$%&' + hunter22.slice(6), OPENED_BUFFER_SIZE],
    ['open a text shorter than the tag', VUDOV_Decrypt, '!@#$', OPENED_BUFFER_SIZE],
    ['open a body too long', VUDOV_Decrypt, '!@#$%^' + 'A'.repeat(200), OPENED_BUFFER_SIZE],
    ['open hunter22 into 8 (needs 9)', VUDOV_Decrypt, hunter22, 8],
  ];
  for (const [what, fn, input, size] of failures) {
    const out = Buffer.alloc(OPENED_BUFFER_SIZE, 'x');
    const ok = fn(input, out, size);
    check(ok === false && out.equals(Buffer.alloc(OPENED_BUFFER_SIZE, 'x')), `${what}: returned ${ok}, out ${show(out)}`);
  }
  check(VUDOV_Encrypt('hunter22', null, SEALED_BUFFER_SIZE) === false, 'seal into NULL');
  check(VUDOV_Decrypt(hunter22, null, OPENED_BUFFER_SIZE) === false, 'open into NULL');
  const out = Buffer.alloc(9, 'x');
  const ok = VUDOV_Decrypt(hunter22, out, out.length);
  check(ok === true && out.toString('latin1') === 'hunter22\0', `open hunter22 into 9: returned ${ok}, out ${show(out)}`);

  // Calls on koffi's worker threads: eight chains at once, each with buffers
  // of its own. koffi refuses more than 256 calls waiting at a time, so each
  // chain waits for its call before it makes the next.
  const sealAsync = util.promisify(VUDOV_Encrypt.async);
  const openAsync = util.promisify(VUDOV_Decrypt.async);
  const chain = async () => {
    let wrong = 0;
    const sealedOut = Buffer.alloc(SEALED_BUFFER_SIZE);
    const openedOut = Buffer.alloc(OPENED_BUFFER_SIZE);
    for (let round = 0; round < 50; round++) {
      for (const password of PASSWORDS) {
        const sealed = known.get(Buffer.from(password, 'utf8').toString('hex')) || '';
        sealedOut.fill(0);
        openedOut.fill(0);
        const sealedOk = await sealAsync(cString(password), sealedOut, sealedOut.length);
        const openedOk = await openAsync(cString(sealed), openedOut, openedOut.length);
        if (!sealedOk || upToZero(sealedOut).toString('latin1') !== sealed ||
            !openedOk || upToZero(openedOut).toString('utf8') !== password) {
          wrong++;
        }
      }
    }
    return wrong;
  };
  const wrong = await Promise.all(Array.from({ length: 8 }, chain));
  check(wrong.every((n) => n === 0), `calls on worker threads: wrong per chain ${wrong}`);

  if (failed > 0) {
    console.error(`node host: ${failed} of ${checks} checks failed`);
    return 1;
  }
  console.log(`node host: ${checks} checks passed`);
  return 0;
}

main().then((status) => { process.exitCode = status; });
