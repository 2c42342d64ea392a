// SPDX-License-Identifier: Apache-2.0
// The shared library's symbol tables, read straight from the ELF file. The
// dynamic one defines exactly the two exported functions, and what it imports
// is limited to memory functions, the once primitive and the stack protector,
// so no allocator, stdio, file, socket, thread or environment call can creep
// in unseen.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Symbol {
  std::string name;
  bool defined;
  unsigned char binding;
  unsigned char type;
  unsigned char visibility;
};

template <typename T>
bool ReadAt(const std::vector<char>& file, std::size_t offset, T& value) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) {
    return false;
  }
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return true;
}

// The entries of the dynamic symbol table of an ELF file of the host's
// class, or an empty list with |error| set.
template <typename Ehdr, typename Shdr, typename Sym>
std::vector<Symbol> ReadSymbols(const std::vector<char>& file, std::string& error) {
  Ehdr header{};
  if (!ReadAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    error = "not an ELF file";
    return {};
  }
  const auto section = [&](std::size_t index, Shdr& out) {
    return ReadAt(file, header.e_shoff + index * header.e_shentsize, out);
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Shdr table{};
    if (!section(i, table) || table.sh_type != SHT_DYNSYM) {
      continue;
    }
    Shdr strtab{};
    if (!section(table.sh_link, strtab) || strtab.sh_offset + strtab.sh_size > file.size()) {
      error = "bad string table";
      return {};
    }
    const std::string_view names{file.data() + strtab.sh_offset, strtab.sh_size};
    std::vector<Symbol> symbols;
    // Entry 0 is the reserved null symbol.
    for (std::size_t at = sizeof(Sym); at + sizeof(Sym) <= table.sh_size; at += sizeof(Sym)) {
      Sym sym{};
      if (!ReadAt(file, table.sh_offset + at, sym) || sym.st_name >= names.size()) {
        error = "bad symbol entry";
        return {};
      }
      const std::string_view rest = names.substr(sym.st_name);
      symbols.push_back({std::string{rest.substr(0, rest.find('\0'))}, sym.st_shndx != SHN_UNDEF,
                         static_cast<unsigned char>(sym.st_info >> 4),
                         static_cast<unsigned char>(sym.st_info & 0xF),
                         static_cast<unsigned char>(sym.st_other & 0x3)});
    }
    return symbols;
  }
  error = "no .dynsym section";
  return {};
}

std::vector<Symbol> SymbolsOf(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  const std::vector<char> file{std::istreambuf_iterator<char>{in}, {}};
  std::string error;
  // Only the host's class is instantiated: the other's 64-bit offsets do not
  // fit a 32-bit size_t.
  std::vector<Symbol> symbols;
  if constexpr (sizeof(void*) == 8) {
    symbols = ReadSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, error);
  } else {
    symbols = ReadSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, error);
  }
  EXPECT_TRUE(error.empty()) << path << ": " << error;
  return symbols;
}

// What the library may take from outside.
std::set<std::string> ImportAllowlist() {
  std::set<std::string> allowed = {
      // string and memory functions the compiler emits for copies and clears
      "memcpy", "memmove", "memset", "memcmp", "memchr", "strlen", "__memcpy_chk", "__memmove_chk",
      "__memset_chk",
      // the clear of secrets that the optimiser may not drop
      "explicit_bzero", "__explicit_bzero_chk",
      // the once primitive behind the cipher tables
      "__cxa_guard_acquire", "__cxa_guard_release", "__cxa_guard_abort",
      // the stack protector
      "__stack_chk_fail",
      // weak references every shared object carries for the loader
      "__cxa_finalize", "__gmon_start__", "_ITM_registerTMCloneTable",
      "_ITM_deregisterTMCloneTable"};
#if defined(__aarch64__) || defined(__arm__) || defined(__riscv)
  // There the stack protector's reference value is a global of the C
  // library.
  allowed.insert("__stack_chk_guard");
#endif
#if defined(__aarch64__)
  // The processor's AES instructions are asked of the kernel.
  allowed.insert("getauxval");
  // The compiler runtime's atomics (the one-time set-ups' compare-exchange)
  // ask the kernel once whether the processor has the newer atomic
  // instructions.
  allowed.insert("__getauxval");
#endif
#ifndef NDEBUG
  // With assertions on, a broken internal invariant reports and aborts.
  allowed.insert("__assert_fail");
#endif
  return allowed;
}

class LibrarySymbols : public testing::TestWithParam<const char*> {};

TEST_P(LibrarySymbols, DefinesExactlyTheTwoFunctions) {
  std::set<std::string> exported;
  for (const Symbol& s : SymbolsOf(GetParam())) {
    if (s.defined && s.binding != STB_LOCAL) {
      exported.insert(s.name);
      EXPECT_EQ(s.type, STT_FUNC) << s.name;
      EXPECT_EQ(s.visibility, STV_DEFAULT) << s.name;
    }
  }
  EXPECT_EQ(exported, (std::set<std::string>{"VUDOV_Decrypt", "VUDOV_Encrypt"}));
}

// A -fsanitize build adds calls into the sanitizer runtime; nothing else may
// change.
bool SanitizerEntryPoint(std::string_view name) {
  if (std::string_view{RAZODARUVI_SANITIZE}.empty()) {
    return false;
  }
  constexpr std::array<std::string_view, 5> kPrefixes = {"__asan_", "__ubsan_", "__tsan_",
                                                         "__lsan_", "__sanitizer_"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

TEST_P(LibrarySymbols, ImportsOnlyTheAllowlist) {
  const std::set<std::string> allowed = ImportAllowlist();
  std::vector<std::string> unexpected;
  for (const Symbol& s : SymbolsOf(GetParam())) {
    if (!s.defined && !s.name.empty() && !allowed.contains(s.name) &&
        !SanitizerEntryPoint(s.name)) {
      unexpected.push_back(s.name);
    }
  }
  EXPECT_TRUE(unexpected.empty()) << "imports outside the allowlist: "
                                  << testing::PrintToString(unexpected);
}

std::string LibraryName(const testing::TestParamInfo<const char*>&) {
  return "library";
}
INSTANTIATE_TEST_SUITE_P(Installed, LibrarySymbols, testing::Values(RAZODARUVI_LIBRARY_FILE),
                         LibraryName);
INSTANTIATE_TEST_SUITE_P(TestSeed, LibrarySymbols,
                         testing::Values(RAZODARUVI_TESTSEED_LIBRARY_FILE), LibraryName);

// The reader itself: an executable that allocates must show malloc among its
// imports, or a clean library would prove nothing.
TEST(SymbolReader, SeesTheImportsOfThisTest) {
  const std::vector<Symbol> own = SymbolsOf("/proc/self/exe");
  const auto imports = [&](std::string_view name) {
    return std::any_of(own.begin(), own.end(),
                       [&](const Symbol& s) { return !s.defined && s.name == name; });
  };
  EXPECT_TRUE(imports("malloc") || imports("_Znwm") || imports("_Znwj"));
}

}  // namespace
