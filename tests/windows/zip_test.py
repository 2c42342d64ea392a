#!/usr/bin/env python3
"""The Windows zip holds exactly what a developer needs, and nothing else.

Usage: zip_test.py CPACK BUILD_DIR PACKAGE_NAME WIN32_STDCALL

Runs cpack -G ZIP for BUILD_DIR into a temporary folder, then checks that it
made one zip, PACKAGE_NAME.zip, which holds exactly the listed files under
the top folder PACKAGE_NAME, a header that names the DLL's calling convention
(RAZODARUVI_WIN32_STDCALL set to WIN32_STDCALL, 0 or 1) and a .def file that
numbers the exports, and a man page that speaks of Windows.
"""
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

EXPECTED = {
    "README.txt", "razodaruvi.txt", "bin/RAZoDaRuvi.dll", "bin/razodaruvi.exe",
    "include/razodaruvi.h", "include/razodaruvi.hpp", "include/razodaruvi_wipe.hpp",
    "lib/RAZoDaRuvi.dll.a",
    "lib/RAZoDaRuvi.lib", "lib/RAZoDaRuvi.def", "share/man/man1/razodaruvi.1",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake",
    "lib/cmake/RAZoDaRuvi/RAZoDaRuviTargets-release.cmake",
    "lib/pkgconfig/razodaruvi.pc",
}


# The man page, as roff and as text, speaks of the DLL and the console.
MAN_PAGES = ["share/man/man1/razodaruvi.1", "razodaruvi.txt"]
LINUX_WORDS = ["libRAZoDaRuvi.so", "/dev/tty", "OLD.so", "owner, group and full mode"]


def problems(path: Path, top: str, stdcall: str) -> list[str]:
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        files = {n[len(top):] for n in names if n.startswith(top) and not n.endswith("/")}
        outside = [n for n in names if not n.startswith(top)]
        header = z.read(top + "include/razodaruvi.h").decode()
        definition = z.read(top + "lib/RAZoDaRuvi.def").decode()
        pages = {n: z.read(top + n).decode() for n in MAN_PAGES if top + n in names}
    found = []
    if outside:
        found.append(f"outside {top}: {outside}")
    if files != EXPECTED:
        found.append(f"missing {sorted(EXPECTED - files)}, unexpected {sorted(files - EXPECTED)}")
    if f"#define RAZODARUVI_WIN32_STDCALL {stdcall}\n" not in header:
        found.append(f"include/razodaruvi.h does not set RAZODARUVI_WIN32_STDCALL to {stdcall}")
    if "VUDOV_Decrypt @1" not in definition or "VUDOV_Encrypt @2" not in definition:
        found.append("lib/RAZoDaRuvi.def does not number the exports")
    for name, page in pages.items():
        linux = [w for w in LINUX_WORDS if w in page]
        if linux or "RAZoDaRuvi.dll" not in page:
            found.append(f"{name} speaks of Linux ({linux}) or not of RAZoDaRuvi.dll")
    return found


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
    return 0


if __name__ == "__main__":
    sys.exit(main())
