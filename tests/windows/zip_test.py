#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The Windows zip holds exactly what a developer needs, and nothing else,
and works as it is, unpacked anywhere.

Usage: zip_test.py CPACK BUILD_DIR PACKAGE_NAME WIN32_STDCALL

Runs cpack -G ZIP for BUILD_DIR into a temporary folder, then checks that it
made one zip, PACKAGE_NAME.zip, which holds exactly the listed files under
the top folder PACKAGE_NAME, in a 32-bit zip a razodaruvi_config.h that names
the DLL's calling convention (RAZODARUVI_WIN32_STDCALL set to WIN32_STDCALL, 0
or 1), a .def file that numbers the exports, a relocatable razodaruvi.pc, a
README.txt for Windows developers that names the DLL's seed fingerprint and
a man page that speaks of Windows. Then, from the unpacked zip, it builds tests/package/host
with find_package and with pkg-config, runs each beside the zip's DLL under
Wine, and compares what they seal with what the zip's razodaruvi.exe seals.
The environment gives the build's toolchain file, C compiler and generator
(RAZODARUVI_TOOLCHAIN_FILE, RAZODARUVI_C_COMPILER, RAZODARUVI_GENERATOR),
CMake, pkg-config, the Wine command (RAZODARUVI_WINE_COMMAND, its words
joined by "|") and the host's sources (RAZODARUVI_HOST_DIR).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ENV = os.environ

EXPECTED = {
    "README.txt", "razodaruvi.txt", "bin/RAZoDaRuvi.dll", "bin/razodaruvi.exe",
    "include/razodaruvi.h", "include/razodaruvi.hpp", "include/razodaruvi_wipe.hpp",
    "include/razodaruvi_ffi.h",
    "lib/RAZoDaRuvi.dll.a",
    "lib/RAZoDaRuvi.lib", "lib/RAZoDaRuvi.def", "share/man/man1/razodaruvi.1",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets-release.cmake",
    "lib/pkgconfig/razodaruvi.pc",
    "licenses/libyaml.txt", "licenses/tomlplusplus.txt", "licenses/nlohmann-json.txt",
}


# The man page, as roff and as text, speaks of the DLL, the console and the
# way a file is replaced there.
MAN_PAGES = ["share/man/man1/razodaruvi.1", "razodaruvi.txt"]
WINDOWS_WORDS = ["RAZoDaRuvi.dll", "CONIN$", "ReplaceFileW", "OLD.dll"]


def problems(path: Path, top: str, stdcall: str) -> list[str]:
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        files = {n[len(top):] for n in names if n.startswith(top) and not n.endswith("/")}
        outside = [n for n in names if not n.startswith(top)]
        config = top + "include/razodaruvi_config.h"
        header = z.read(config).decode() if config in names else ""
        definition = z.read(top + "lib/RAZoDaRuvi.def").decode()
        pc = z.read(top + "lib/pkgconfig/razodaruvi.pc").decode()
        readme = z.read(top + "README.txt")
        pages = {n: z.read(top + n).decode() for n in MAN_PAGES if top + n in names}
    found = []
    if outside:
        found.append(f"outside {top}: {outside}")
    expected = EXPECTED | ({"include/razodaruvi_config.h"} if "win32" in top else set())
    if files != expected:
        found.append(f"missing {sorted(expected - files)}, unexpected {sorted(files - expected)}")
    if "win32" in top and f"#define RAZODARUVI_WIN32_STDCALL {stdcall}\n" not in header:
        found.append(f"include/razodaruvi_config.h does not set RAZODARUVI_WIN32_STDCALL to {stdcall}")
    if "VUDOV_Decrypt @1" not in definition or "VUDOV_Encrypt @2" not in definition:
        found.append("lib/RAZoDaRuvi.def does not number the exports")
    if not pc.startswith("prefix=${pcfiledir}/../..\n"):
        found.append(f"lib/pkgconfig/razodaruvi.pc is not relocatable: {pc.splitlines()[0]}")
    convention = "stdcall" if stdcall == "1" else ("cdecl" if "win32" in top else "x64")
    if not readme.startswith(b"RAZoDaRuvi ") or b"\r\n" not in readme or b"\n\n" in readme:
        found.append("README.txt is not the Windows README with Windows line ends")
    elif convention.encode() not in readme.split(b"\r\n")[0] or b"# " in readme:
        found.append(f"README.txt does not name the {convention} DLL, or is Markdown")
    for name, page in pages.items():
        missing = [w for w in WINDOWS_WORDS if w not in page]
        if missing:
            found.append(f"{name} does not speak of Windows: no {missing}")
    return found


def run(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                            **kwargs)
    if result.returncode != 0:
        raise RuntimeError(f"{args} failed with {result.returncode}:\n{result.stdout.decode()}")
    return result.stdout.decode()


def wine(program, *args, stdin=b""):
    """Runs a Windows program under Wine from its own folder; its output."""
    result = subprocess.run([*ENV["RAZODARUVI_WINE_COMMAND"].split("|"), str(program), *args],
                            input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=Path(program).parent, timeout=240)
    if result.returncode != 0:
        raise RuntimeError(f"{program} failed with {result.returncode}: {result.stderr.decode()}")
    return result.stdout.decode().strip()


def hosts(unpacked: Path, work: Path) -> list[str]:
    """Builds the host from the unpacked zip both ways and runs it."""
    found = []
    password = "zip host"
    expected = wine(unpacked / "bin/razodaruvi.exe", "seal", stdin=(password + "\n").encode())
    if not expected.startswith("!@#$%^"):
        return [f"the zip's razodaruvi.exe sealed {expected!r}"]
    dll = unpacked / "bin/RAZoDaRuvi.dll"
    cmake = [ENV["RAZODARUVI_CMAKE"], "-S", ENV["RAZODARUVI_HOST_DIR"], "-G",
             ENV["RAZODARUVI_GENERATOR"], f"-DCMAKE_TOOLCHAIN_FILE={ENV['RAZODARUVI_TOOLCHAIN_FILE']}",
             # A cross toolchain looks for packages under its own root only.
             "-DCMAKE_BUILD_TYPE=Release", f"-DRAZoDaRuvi_DIR={unpacked}/lib/cmake/RAZoDaRuvi"]

    # find_package, as a MinGW user: the MinGW import library.
    build = work / "find-package"
    configured = run([*cmake, "-B", str(build)])
    if "import library (RELEASE): " + str(unpacked / "lib/RAZoDaRuvi.dll.a") not in configured:
        found.append("find_package under MinGW does not import lib/RAZoDaRuvi.dll.a")
    run([ENV["RAZODARUVI_CMAKE"], "--build", str(build)])
    shutil.copy(dll, build)
    if wine(build / "host.exe", password) != expected:
        found.append("the find_package host seals otherwise than the zip's tool")

    # The package's choice under MSVC, which is not run here: configured only,
    # with MSVC set as that compiler sets it.
    configured = run([*cmake, "-B", str(work / "msvc-choice"), "-DMSVC=1"])
    if "import library (RELEASE): " + str(unpacked / "lib/RAZoDaRuvi.lib") not in configured:
        found.append("find_package under MSVC does not import lib/RAZoDaRuvi.lib")

    # pkg-config, from a copy of the zip elsewhere: nothing names where it was made.
    moved = work / "moved" / unpacked.name
    shutil.copytree(unpacked, moved)
    env = dict(ENV, PKG_CONFIG_LIBDIR=str(moved / "lib/pkgconfig"))
    flags = run([ENV["RAZODARUVI_PKG_CONFIG"], "--cflags", "--libs", "razodaruvi"], env=env).split()
    if not any(flag.startswith(f"-L{moved}") for flag in flags):
        found.append(f"pkg-config gives {flags}, not the moved zip's folders")
    pc_host = work / "pkg-config" / "host.exe"
    pc_host.parent.mkdir()
    run([ENV["RAZODARUVI_C_COMPILER"], "-std=c99", "-Wall", "-Wextra", "-Werror",
         str(Path(ENV["RAZODARUVI_HOST_DIR"]) / "host.c"), *flags, "-o", str(pc_host)])
    shutil.copy(moved / "bin/RAZoDaRuvi.dll", pc_host.parent)
    if wine(pc_host, password) != expected:
        found.append("the pkg-config host seals otherwise than the zip's tool")
    return found


def seed_fingerprint(unpacked: Path) -> list[str]:
    """README.txt names the seed fingerprint that the zip's tool prints for its DLL."""
    version = wine(unpacked / "bin/razodaruvi.exe", "--version").splitlines()
    printed = [line.split()[-1] for line in version if line.startswith("seed fingerprint ")]
    readme = (unpacked / "README.txt").read_text()
    if not printed or f"This DLL's key seed has the fingerprint {printed[0]}." not in readme:
        return [f"README.txt does not name the seed fingerprint that razodaruvi.exe prints: "
                f"{version}"]
    return []


def main() -> int:
    cpack, build, name, stdcall = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([cpack, "-G", "ZIP", "--config", f"{build}/CPackConfig.cmake", "-B", out],
                       check=True, stdout=subprocess.DEVNULL)
        zips = sorted(p.name for p in Path(out).glob("*.zip"))
        if zips != [f"{name}.zip"]:
            print(f"cpack made {zips}, not {name}.zip")
            return 1
        path = Path(out) / zips[0]
        found = problems(path, f"{name}/", stdcall)
        if found:
            print(f"{path.name}: " + "; ".join(found))
            return 1
        print(f"{path.name}: {len(EXPECTED)} files as expected")
        with zipfile.ZipFile(path) as z:
            z.extractall(Path(out) / "unpacked")
        found = hosts(Path(out) / "unpacked" / name, Path(out))
        found += seed_fingerprint(Path(out) / "unpacked" / name)
        if found:
            print(f"{path.name}: " + "; ".join(found))
            return 1
        print(f"{path.name}: hosts built with find_package and with pkg-config run under Wine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
