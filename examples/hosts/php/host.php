<?php
// SPDX-License-Identifier: Apache-2.0
// host.php: seals and opens passwords through libRAZoDaRuvi.so.1 with PHP's
// FFI extension (Debian: php-cli), opens texts the checked way
// (docs/hosts.md), and checks the results against KNOWN_FILE and each failure.
//
//   php host.php KNOWN_FILE
//
// KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
// sealed text) and "malformed TEXT" or "foreign TEXT" (a text the checked
// open must refuse so); the tests write it for the tests' seed. FFI::cdef is
// given the runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks
// for on the system's library path; libRAZoDaRuvi.so exists only in a
// development install. Against the build tree's test copy, from the project's
// root:
//
//   LD_LIBRARY_PATH=build/tests/hosts/lib php examples/hosts/php/host.php known.txt
//
// LD_LIBRARY_PATH stands in for the system's library path; with an installed
// library no variable is needed. The command-line PHP may use FFI as
// installed (ffi.enable=preload); a web server's PHP needs ffi.enable=true or
// a preloaded script. The declarations are razodaruvi_ffi.h's, which
// FFI::cdef(file_get_contents(...)) also takes as it is. On Windows the name
// is RAZoDaRuvi.dll; for the 32-bit DLL built with the stdcall convention,
// write __stdcall before each function's name.

declare(strict_types=1);

// bool is C's one-byte bool, which FFI returns as true or false.
$razodaruvi = FFI::cdef(<<<'C'
bool VUDOV_Encrypt(const char* password, char* out, int outSize);
bool VUDOV_Decrypt(const char* sealed, char* out, int outSize);
C, PHP_OS_FAMILY === 'Windows' ? 'RAZoDaRuvi.dll' : 'libRAZoDaRuvi.so.1');

const SEALED_BUFFER_SIZE = 51;  // VUDOV_SEALED_BUFFER_SIZE
const OPENED_BUFFER_SIZE = 129; // VUDOV_OPENED_BUFFER_SIZE
const SEALED_FORM = '/\A!@#\$%\^(?:[A-Za-z0-9+\/]{21}[AQgw]==|[A-Za-z0-9+\/]{42}[AEIMQUYcgkosw048]=)\z/';
const CONTROL = '/[\x{0}-\x{8}\x{a}-\x{1f}\x{7f}-\x{9f}]/u';

// Calls $function on the bytes $input and an out of $size bytes made by
// FFI::new: a PHP string passed as out would be written in place, and PHP
// shares one string's bytes among every variable that holds it (and among
// equal literals). Returns the bytes up to the first zero, or null; a zero
// byte inside $input would end the C string early, so it is refused.
function razodaruvi_call(string $function, string $input, int $size): ?string
{
    global $razodaruvi;
    if (str_contains($input, "\0")) {
        return null;
    }
    $out = $razodaruvi->new("char[$size]"); // zero-filled
    return $razodaruvi->$function($input, $out, $size) ? FFI::string($out) : null;
}

// The sealed text of $password (1 to 18 bytes: a PHP string is bytes, so text
// must be UTF-8, as literals in a UTF-8 file are), or null.
function razodaruvi_seal(string $password): ?string
{
    return razodaruvi_call('VUDOV_Encrypt', $password, SEALED_BUFFER_SIZE);
}

// The password bytes that $sealed holds, or null. Tolerant, as the library
// is: use razodaruvi_open_checked where the passwords are text.
function razodaruvi_open(string $sealed): ?string
{
    return razodaruvi_call('VUDOV_Decrypt', $sealed, OPENED_BUFFER_SIZE);
}

// ['ok', $password] for a text sealed under this library's seed, as far as
// can be told; ['malformed', null] for one not in the form sealing gives;
// ['foreign', null] for one in that form that opens to something that is not
// UTF-8 text or does not seal back to it: another seed, or damage.
function razodaruvi_open_checked(string $sealed): array
{
    // \z, not $: $ also matches before a line ending at the end.
    if (preg_match(SEALED_FORM, $sealed) !== 1) {
        return ['malformed', null];
    }
    $password = razodaruvi_open($sealed);
    // The u modifier makes preg_match fail (false) on bytes that are not UTF-8.
    if ($password === null || $password === '' || preg_match(CONTROL, $password) !== 0
        || razodaruvi_seal($password) !== $sealed) {
        return ['foreign', null];
    }
    return ['ok', $password];
}

$checks = 0;
$failed = 0;
function check(bool $ok, string $what): void
{
    global $checks, $failed;
    $checks++;
    if (!$ok) {
        $failed++;
        fwrite(STDERR, "FAILED: $what\n");
    }
}

// PHP strings are bytes: these literals are the UTF-8 bytes of this file,
// whatever the locale says.
const PASSWORDS = ['hunter22', 'p@ss w0rd!', 'Tr0ub4dor&3 horse!', 'pässwörd', '密码密码'];

if ($argc !== 2) {
    fwrite(STDERR, "usage: php host.php KNOWN_FILE\n");
    exit(2);
}
$known = []; // password hex -> sealed text
$refused = [];
foreach (explode("\n", file_get_contents($argv[1])) as $line) {
    $fields = explode(' ', $line, 2);
    if (count($fields) !== 2) {
        continue;
    }
    [$word, $rest] = $fields;
    if ($word === 'malformed' || $word === 'foreign') {
        $refused[] = [$word, $rest];
    } elseif (preg_match('/\A(?:[0-9a-f]{2})+\z/', $word) === 1) {
        $known[$word] = $rest;
    }
}

foreach ($known as $hex => $sealed) {
    $password = hex2bin((string)$hex);
    check(razodaruvi_seal($password) === $sealed, "seal $hex: got " . var_export(razodaruvi_seal($password), true));
    check(razodaruvi_open($sealed) === $password, "open $sealed");
    check(razodaruvi_open_checked($sealed) === ['ok', $password], "open_checked $sealed");
}
foreach (PASSWORDS as $password) {
    $sealed = $known[bin2hex($password)] ?? '';
    check($sealed !== '' && razodaruvi_seal($password) === $sealed, "seal $password");
    check(razodaruvi_open_checked($sealed) === ['ok', $password], "open_checked $sealed");
}
$hunter22 = $known[bin2hex('hunter22')] ?? '';
check(razodaruvi_open_checked("$hunter22\n")[0] === 'malformed', 'open_checked with a line ending');
foreach ($refused as [$want, $text]) {
    $got = razodaruvi_open_checked($text)[0];
    check($got === $want, "open_checked $text: got $got");
}
check(count($refused) >= 7, "$argv[1] holds " . count($refused) . ' texts to refuse');

// Each failure returns false and leaves out as it was ('x' throughout); a
// NULL out can only be seen to fail.
$failures = [
    ['seal NULL', 'VUDOV_Encrypt', null, SEALED_BUFFER_SIZE],
    ['seal into 0 bytes', 'VUDOV_Encrypt', 'hunter22', 0],
    ['seal into -1 bytes', 'VUDOV_Encrypt', 'hunter22', -1],
    ['seal an empty password', 'VUDOV_Encrypt', '', SEALED_BUFFER_SIZE],
    ['seal 19 bytes', 'VUDOV_Encrypt', '0123456789abcdefghi', SEALED_BUFFER_SIZE],
    ['seal 8 bytes into 30 (needs 31)', 'VUDOV_Encrypt', 'hunter22', 30],
    ['open NULL', 'VUDOV_Decrypt', null, OPENED_BUFFER_SIZE],
    ['open into 0 bytes', 'VUDOV_Decrypt', $hunter22, 0],
    ['open into -1 bytes', 'VUDOV_Decrypt', $hunter22, -1],
    ['open a wrong tag', 'VUDOV_Decrypt', '!@#$%&' . substr($hunter22, 6), OPENED_BUFFER_SIZE],
    ['open a text shorter than the tag', 'VUDOV_Decrypt', '!@#$', OPENED_BUFFER_SIZE],
    ['open a body too long', 'VUDOV_Decrypt', '!@#$%^' . str_repeat('A', 200), OPENED_BUFFER_SIZE],
    ['open hunter22 into 8 (needs 9)', 'VUDOV_Decrypt', $hunter22, 8],
];
foreach ($failures as [$what, $function, $input, $size]) {
    $out = $razodaruvi->new('char[' . OPENED_BUFFER_SIZE . ']');
    FFI::memset($out, ord('x'), OPENED_BUFFER_SIZE);
    $ok = $razodaruvi->$function($input, $out, $size);
    check($ok === false && FFI::string($out, OPENED_BUFFER_SIZE) === str_repeat('x', OPENED_BUFFER_SIZE),
          "$what: returned " . var_export($ok, true));
}
check($razodaruvi->VUDOV_Encrypt('hunter22', null, SEALED_BUFFER_SIZE) === false, 'seal into NULL');
check($razodaruvi->VUDOV_Decrypt($hunter22, null, OPENED_BUFFER_SIZE) === false, 'open into NULL');
$out = $razodaruvi->new('char[9]');
FFI::memset($out, ord('x'), 9);
$ok = $razodaruvi->VUDOV_Decrypt($hunter22, $out, 9);
check($ok === true && FFI::string($out, 9) === "hunter22\0", 'open hunter22 into 9');

// The command-line PHP has no threads to call from.
if ($failed > 0) {
    fwrite(STDERR, "php host: $failed of $checks checks failed\n");
    exit(1);
}
echo "php host: $checks checks passed\n";
