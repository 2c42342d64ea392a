#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""razodaruvi_ffi.h says what razodaruvi.h says, and the FFI parsers take it.

    declarations_test.py INCLUDE_DIR LIBRARY [PHP]

The enum of sizes must be the same text in both files, and each prototype the
same once razodaruvi.h's RAZODARUVI_API and RAZODARUVI_CALL are left out.
Then the file as it is goes to cffi's cdef (this interpreter must have cffi)
and, given PHP, to FFI::cdef, and each seals and opens through LIBRARY and
reads the sizes.
"""
import pathlib
import re
import subprocess
import sys


def enum_block(text):
    match = re.search(r"^enum \{\n.*?^\};\n", text, re.S | re.M)
    return match.group(0) if match else None


def prototypes(text):
    text = re.sub(r"\b(RAZODARUVI_API|RAZODARUVI_CALL) ", "", text)
    return re.findall(r"^bool VUDOV_\w+\([^)]*\);$", text, re.M)


PHP_CHECK = r"""
$ffi = FFI::cdef(file_get_contents($argv[1]), $argv[2]);
$out = $ffi->new('char[' . $ffi->VUDOV_SEALED_BUFFER_SIZE . ']');
$opened = $ffi->new('char[' . $ffi->VUDOV_OPENED_BUFFER_SIZE . ']');
$ok = $ffi->VUDOV_Encrypt('hunter22', $out, FFI::sizeof($out));
$sealed = FFI::string($out);
$back = $ffi->VUDOV_Decrypt($sealed, $opened, FFI::sizeof($opened));
echo json_encode([$ok, $sealed, $back, FFI::string($opened), $ffi->VUDOV_PASSWORD_MAX,
                  $ffi->VUDOV_Encrypt('', $out, FFI::sizeof($out))]);
"""


def main():
    include, library = pathlib.Path(sys.argv[1]), sys.argv[2]
    php = sys.argv[3] if len(sys.argv) > 3 else None
    header = (include / "razodaruvi.h").read_text(encoding="ascii")
    plain_path = include / "razodaruvi_ffi.h"
    plain = plain_path.read_text(encoding="ascii")
    problems = []
    if enum_block(header) is None or enum_block(header) != enum_block(plain):
        problems.append("the enum of sizes differs from razodaruvi.h's")
    if len(prototypes(header)) != 2 or prototypes(header) != prototypes(plain):
        problems.append(f"prototypes {prototypes(plain)} instead of {prototypes(header)}")
    if re.search(r"^\s*#", plain, re.M):
        problems.append("a preprocessor line")

    from cffi import FFI
    ffi = FFI()
    ffi.cdef(plain)
    lib = ffi.dlopen(library)
    out = ffi.new("char[]", lib.VUDOV_SEALED_BUFFER_SIZE)
    opened = ffi.new("char[]", lib.VUDOV_OPENED_BUFFER_SIZE)
    ok = lib.VUDOV_Encrypt(b"hunter22", out, len(out))
    sealed = ffi.string(out)
    back = lib.VUDOV_Decrypt(sealed, opened, len(opened))
    got = [ok, sealed.decode(), back, ffi.string(opened).decode(), lib.VUDOV_PASSWORD_MAX,
           lib.VUDOV_Encrypt(b"", out, len(out))]
    want = [True, got[1], True, "hunter22", 18, False]
    if got != want or not sealed.startswith(b"!@#$%^") or len(sealed) != 30:
        problems.append(f"through cffi: {got}")
    if php:
        run = subprocess.run([php, "-r", PHP_CHECK, str(plain_path), library],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        expected = '[true,"%s",true,"hunter22",18,false]' % got[1].replace("/", "\\/")
        if run.returncode != 0 or run.stdout.strip() != expected:
            problems.append(f"through PHP FFI: {run.stdout.strip()} (exit {run.returncode})")
    for problem in problems:
        print(f"{plain_path}: {problem}")
    print(f"declarations: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
