#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Installs the build into a prefix of its own and uses it as a host
programmer would: find_package, pkg-config, the installed tool. One group per
CTest test; Setup installs, the others use the install:
    install_test.py -v Setup
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ENV = os.environ
BUILD = ENV.get("RAZODARUVI_BUILD_DIR", "")
SOURCE = ENV.get("RAZODARUVI_SOURCE_DIR", "")
PREFIX = os.path.join(ENV.get("RAZODARUVI_INSTALL_DIR", ""), "prefix")
CONSUMER = ENV.get("RAZODARUVI_CONSUMER_DIR", "")
CMAKE = ENV.get("RAZODARUVI_CMAKE", "cmake")
SANITIZE = ENV.get("RAZODARUVI_SANITIZE", "")
SANITIZE_FLAGS = ([f"-fsanitize={SANITIZE}", "-fno-omit-frame-pointer"] if SANITIZE else [])


def sh(args, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            timeout=280, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{args} failed with {result.returncode}:\n{result.stdout}")
    return result.stdout


def configure_command(source, build, *extra):
    """Configures with the project's own generator and compilers: a fresh
    machine may have no make for CMake's default generator."""
    return [CMAKE, "-S", source, "-B", build, "-G", ENV["RAZODARUVI_GENERATOR"],
            f"-DCMAKE_C_COMPILER={ENV['RAZODARUVI_C_COMPILER']}",
            f"-DCMAKE_CXX_COMPILER={ENV['RAZODARUVI_CXX_COMPILER']}", *extra]


def cmake_configure(source, build, *extra):
    return sh(configure_command(source, build, *extra))


def libdir_of(prefix):
    """The one directory under |prefix| that holds the installed library."""
    for root, _, files in os.walk(prefix):
        if "libRAZoDaRuvi.so.1" in files:
            return root
    raise AssertionError(f"no libRAZoDaRuvi.so.1 under {prefix}")


def tool_seal(prefix, password):
    out = subprocess.run([os.path.join(prefix, "bin", "razodaruvi"), "seal"],
                         input=password + b"\n", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert out.returncode == 0, out.stderr
    return out.stdout


def run_consumer(program, password, libdir=None):
    env = dict(os.environ)
    if libdir:
        env["LD_LIBRARY_PATH"] = libdir
    out = subprocess.run([program], input=password + b"\n", stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env)
    assert out.returncode == 0, out.stderr
    return out.stdout


def pkg_config(prefix_libdir, *args):
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix_libdir, "pkgconfig"))
    return sh(["pkg-config", *args, "razodaruvi"], env=env).split()


def build_with_pkg_config(prefix_libdir, out):
    flags = pkg_config(prefix_libdir, "--cflags", "--libs")
    # The standard razodaruvi.hpp needs, as the package states it.
    (standard,) = pkg_config(prefix_libdir, "--variable=cxxstd")
    sh([ENV["RAZODARUVI_CXX_COMPILER"], f"-std={standard}", *SANITIZE_FLAGS,
        os.path.join(CONSUMER, "main.cpp"), "-o", out, *flags])
    return out


class Setup(unittest.TestCase):
    def test_install(self):
        shutil.rmtree(PREFIX, ignore_errors=True)
        # --prefix at install time, not the one configured: every installed
        # path must follow it.
        sh([CMAKE, "--install", BUILD, "--prefix", PREFIX])
        libdir = libdir_of(PREFIX)
        files = {os.path.relpath(os.path.join(r, f), PREFIX)
                 for r, _, fs in os.walk(PREFIX) for f in fs}
        rel = os.path.relpath(libdir, PREFIX)
        for wanted in ["bin/razodaruvi", "include/razodaruvi.h", "include/razodaruvi.hpp",
                       "include/razodaruvi_ffi.h",
                       "share/man/man1/razodaruvi.1", f"{rel}/libRAZoDaRuvi.so.1.1.0",
                       f"{rel}/libRAZoDaRuvi.so.1", f"{rel}/libRAZoDaRuvi.so",
                       f"{rel}/pkgconfig/razodaruvi.pc",
                       f"{rel}/cmake/RAZoDaRuvi/RAZoDaRuviConfig.cmake",
                       f"{rel}/cmake/RAZoDaRuvi/RAZoDaRuviConfigVersion.cmake",
                       f"{rel}/cmake/RAZoDaRuvi/RAZoDaRuviTargets.cmake"]:
            self.assertIn(wanted, files)
        self.assertFalse([f for f in files if "testseed" in f or "otherseed" in f], files)
        self.assertEqual(os.readlink(os.path.join(libdir, "libRAZoDaRuvi.so.1")),
                         "libRAZoDaRuvi.so.1.1.0")
        self.assertEqual(os.readlink(os.path.join(libdir, "libRAZoDaRuvi.so")),
                         "libRAZoDaRuvi.so.1")
        soname = sh(["objdump", "-p", os.path.join(libdir, "libRAZoDaRuvi.so.1.1.0")])
        self.assertRegex(soname, r"SONAME\s+libRAZoDaRuvi\.so\.1\n")

    def test_installed_tool_finds_the_installed_library(self):
        tool = os.path.join(PREFIX, "bin", "razodaruvi")
        version = sh([tool, "--version"])
        self.assertIn(f"library 1.1.0 ({libdir_of(PREFIX)}/libRAZoDaRuvi.so.1.1.0)", version)
        sealed = tool_seal(PREFIX, b"hunter2")
        opened = subprocess.run([tool, "open"], input=sealed, stdout=subprocess.PIPE)
        self.assertEqual((opened.returncode, opened.stdout), (0, b"hunter2\n"))
        man = os.path.join(PREFIX, "share/man/man1/razodaruvi.1")
        with open(man) as f:
            page = f.read()
        for section in ["NAME", "SYNOPSIS", "COMMANDS", "EXIT STATUS", "EXAMPLES", "SECURITY"]:
            self.assertIn(f".SH {section}\n", page)


class FindPackage(unittest.TestCase):
    def test_consumer(self):
        with tempfile.TemporaryDirectory() as build:
            cmake_configure(CONSUMER, build, f"-DCMAKE_PREFIX_PATH={PREFIX}",
                            f"-DCMAKE_CXX_FLAGS={' '.join(SANITIZE_FLAGS)}")
            sh([CMAKE, "--build", build])
            printed = run_consumer(os.path.join(build, "consumer"), b"p)ss word")
            # The same library as the installed tool, so the same sealed text.
            self.assertEqual(printed, tool_seal(PREFIX, b"p)ss word"))

    def test_same_major_version_only(self):
        with tempfile.TemporaryDirectory() as build:
            result = subprocess.run(
                configure_command(CONSUMER, build, f"-DCMAKE_PREFIX_PATH={PREFIX}",
                                  "-DWANT_VERSION=2.0"),
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("requested version", result.stdout.replace("\n", " "))


class PkgConfig(unittest.TestCase):
    def test_consumer(self):
        libdir = libdir_of(PREFIX)
        self.assertEqual(pkg_config(libdir, "--variable=prefix"), [PREFIX])
        self.assertEqual(pkg_config(libdir, "--variable=libdir"), [libdir])
        with tempfile.TemporaryDirectory() as build:
            program = build_with_pkg_config(libdir, os.path.join(build, "consumer"))
            self.assertEqual(run_consumer(program, b"hunter2", libdir),
                             tool_seal(PREFIX, b"hunter2"))


class AbsoluteLibdir(unittest.TestCase):
    """A second configuration of the project whose libdir is an absolute path
    outside the prefix, as some distributions use."""

    def test_absolute_libdir(self):
        with tempfile.TemporaryDirectory() as top:
            prefix = os.path.join(top, "usr")
            libdir = os.path.join(top, "elsewhere", "lib64")
            build = os.path.join(top, "build")
            cmake_configure(SOURCE, build, f"-DCMAKE_INSTALL_PREFIX={prefix}",
                            f"-DCMAKE_INSTALL_LIBDIR={libdir}", "-DRAZODARUVI_BUILD_TESTS=OFF",
                            "-DRAZODARUVI_BUILD_BENCH=OFF", f"-DRAZODARUVI_SANITIZE={SANITIZE}",
                            "-DCMAKE_BUILD_TYPE=Debug")
            sh([CMAKE, "--build", build, "--target", "RAZoDaRuvi", "razodaruvi"])
            sh([CMAKE, "--install", build])
            self.assertTrue(os.path.exists(os.path.join(libdir, "libRAZoDaRuvi.so.1")))
            self.assertEqual(pkg_config(libdir, "--variable=libdir"), [libdir])
            self.assertEqual(pkg_config(libdir, "--variable=includedir"),
                             [os.path.join(prefix, "include")])
            program = build_with_pkg_config(libdir, os.path.join(top, "consumer"))
            self.assertEqual(run_consumer(program, b"hunter2", libdir),
                             tool_seal(prefix, b"hunter2"))
            consumer_build = os.path.join(top, "consumer-build")
            cmake_configure(CONSUMER, consumer_build, f"-DCMAKE_PREFIX_PATH={libdir}/cmake",
                            f"-DCMAKE_CXX_FLAGS={' '.join(SANITIZE_FLAGS)}")
            sh([CMAKE, "--build", consumer_build])
            self.assertEqual(run_consumer(os.path.join(consumer_build, "consumer"), b"x"),
                             tool_seal(prefix, b"x"))


if __name__ == "__main__":
    if not BUILD:
        sys.exit("install_test.py: run it through ctest, which sets RAZODARUVI_BUILD_DIR")
    groups = [a for a in sys.argv[1:] if not a.startswith("-")]
    if any(g in ("PkgConfig", "AbsoluteLibdir") for g in groups) and not shutil.which("pkg-config"):
        # Where every test is required, a missing tool fails rather than skips.
        required = os.environ.get("RAZODARUVI_REQUIRE_ALL_TESTS") == "1"
        print("pkg-config is not installed;", "failing" if required else "skipping", groups)
        sys.exit(1 if required else 77)
    unittest.main()
