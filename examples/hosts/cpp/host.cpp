// SPDX-License-Identifier: Apache-2.0
// host.cpp: loads libRAZoDaRuvi.so.1 at run time with dlopen, and seals and
// opens passwords through razodaruvi.hpp over the two functions it found,
// with no link to the library; checks the results against KNOWN_FILE, each
// failure, and calls from threads.
//
//   host KNOWN_FILE
//
// KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its
// sealed text) and "malformed TEXT" or "foreign TEXT" (a text open_checked
// must refuse so); the tests write it for the tests' seed. dlopen is given
// the runtime name, which the dynamic loader looks for on the system's
// library path (libRAZoDaRuvi.so exists only in a development install).
// Against the build tree's test copy, from the project's root:
//
//   c++ -std=c++20 -Iinclude examples/hosts/cpp/host.cpp -o host -ldl
//   LD_LIBRARY_PATH=build/tests/hosts/lib ./host known.txt
//
// The literals below are UTF-8 as this file is, whatever the locale (MSVC
// needs /utf-8 for that). On Windows, LoadLibraryExW(L"RAZoDaRuvi.dll") and
// GetProcAddress take the place of dlopen and dlsym.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "razodaruvi.hpp"

namespace {

// The two exports, or nulls when the library or either function is missing.
razodaruvi::exports Load() {
  void* library = dlopen("libRAZoDaRuvi.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "host: %s\n", dlerror());
    return {nullptr, nullptr};
  }
  // dlsym gives an object pointer: copy its bits into the function pointer.
  const auto find = [library](const char* name) {
    razodaruvi::export_function function = nullptr;
    void* symbol = dlsym(library, name);
    static_assert(sizeof symbol == sizeof function);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  };
  return {find("VUDOV_Encrypt"), find("VUDOV_Decrypt")};
}

int checks = 0;
int failed = 0;

void Check(bool ok, const std::string& what) {
  ++checks;
  if (!ok) {
    ++failed;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    std::array<char, 3> pair{};
    std::snprintf(pair.data(), pair.size(), "%02x", static_cast<unsigned char>(c));
    hex += pair.data();
  }
  return hex;
}

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string{hex.substr(i, 2)}, nullptr, 16));
  }
  return bytes;
}

// The library's answer and out afterwards, for a call on an out of 'x'.
std::pair<bool, std::string> Raw(razodaruvi::export_function function, const char* in, int size) {
  std::array<char, VUDOV_OPENED_BUFFER_SIZE> out{};
  out.fill('x');
  const bool ok = function(in, out.data(), size);
  return {ok, std::string(out.data(), out.size())};
}

constexpr std::array<std::string_view, 5> kPasswords = {
    "hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码"};

}  // namespace

int main(int argc, char** argv) {
  const razodaruvi::exports library = Load();
  if (argc != 2 || library.encrypt == nullptr || library.decrypt == nullptr) {
    std::fprintf(stderr, "usage: host KNOWN_FILE, with libRAZoDaRuvi.so.1 on the library path\n");
    return 2;
  }
  std::map<std::string, std::string> known;  // password hex -> sealed text
  std::vector<std::pair<razodaruvi::open_status, std::string>> refused;
  std::ifstream file(argv[1], std::ios::binary);
  for (std::string line; std::getline(file, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos || line.starts_with('#')) {
      continue;
    }
    const std::string word = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    if (word == "malformed" || word == "foreign") {
      refused.emplace_back(word == "malformed" ? razodaruvi::open_status::malformed
                                               : razodaruvi::open_status::foreign,
                           rest);
    } else {
      known[word] = rest;
    }
  }

  for (const auto& [hex, sealed] : known) {
    const std::string password = FromHex(hex);
    Check(razodaruvi::seal(library, password) == sealed, "seal " + hex);
    Check(razodaruvi::open(library, sealed) == password, "open " + sealed);
    const razodaruvi::open_result checked = razodaruvi::open_checked(library, sealed);
    Check(checked.status == razodaruvi::open_status::ok && checked.password == password,
          "open_checked " + sealed);
  }
  for (const std::string_view password : kPasswords) {
    const std::string& sealed = known[Hex(password)];
    Check(!sealed.empty() && razodaruvi::seal(library, password) == sealed,
          "seal " + std::string{password});
    Check(razodaruvi::open_checked(library, sealed).password == password, "open_checked " + sealed);
  }
  const std::string hunter22 = known[Hex("hunter22")];
  Check(razodaruvi::open_checked(library, hunter22 + "\n").status ==
            razodaruvi::open_status::malformed,
        "open_checked with a line ending");
  for (const auto& [status, text] : refused) {
    Check(razodaruvi::open_checked(library, text).status == status, "open_checked " + text);
  }
  Check(refused.size() >= 7, std::to_string(refused.size()) + " texts to refuse");

  // Each failure returns false and leaves out as it was ('x' throughout).
  const std::string untouched(VUDOV_OPENED_BUFFER_SIZE, 'x');
  const std::string wrongTag = "!@#$%&" + hunter22.substr(6);
  const std::string tooLong = "!@#$%^" + std::string(200, 'A');
  const struct {
    const char* what;
    razodaruvi::export_function function;
    const char* in;
    int size;
  } failures[] = {
      {"seal NULL", library.encrypt, nullptr, VUDOV_SEALED_BUFFER_SIZE},
      {"seal into 0 bytes", library.encrypt, "hunter22", 0},
      {"seal into -1 bytes", library.encrypt, "hunter22", -1},
      {"seal an empty password", library.encrypt, "", VUDOV_SEALED_BUFFER_SIZE},
      {"seal 19 bytes", library.encrypt, "0123456789abcdefghi", VUDOV_SEALED_BUFFER_SIZE},
      {"seal 8 bytes into 30 (needs 31)", library.encrypt, "hunter22", 30},
      {"open NULL", library.decrypt, nullptr, VUDOV_OPENED_BUFFER_SIZE},
      {"open into 0 bytes", library.decrypt, hunter22.c_str(), 0},
      {"open into -1 bytes", library.decrypt, hunter22.c_str(), -1},
      {"open a wrong tag", library.decrypt, wrongTag.c_str(), VUDOV_OPENED_BUFFER_SIZE},
      {"open a text shorter than the tag", library.decrypt, "!@#$", VUDOV_OPENED_BUFFER_SIZE},
      {"open a body too long", library.decrypt, tooLong.c_str(), VUDOV_OPENED_BUFFER_SIZE},
      {"open hunter22 into 8 (needs 9)", library.decrypt, hunter22.c_str(), 8},
  };
  for (const auto& f : failures) {
    const auto [ok, out] = Raw(f.function, f.in, f.size);
    Check(!ok && out == untouched, f.what);
  }
  Check(!library.encrypt("hunter22", nullptr, VUDOV_SEALED_BUFFER_SIZE), "seal into NULL");
  Check(!library.decrypt(hunter22.c_str(), nullptr, VUDOV_OPENED_BUFFER_SIZE), "open into NULL");
  const auto [ok, out] = Raw(library.decrypt, hunter22.c_str(), 9);
  Check(ok && out.substr(0, 10) == std::string_view{"hunter22\0x", 10}, "open hunter22 into 9");

  // Threads, each sealing and opening every password again and again.
  std::vector<int> wrong(8);
  {
    std::vector<std::jthread> threads;
    for (int& count : wrong) {
      threads.emplace_back([&count, &library, &known] {
        for (int round = 0; round < 200; ++round) {
          for (const std::string_view password : kPasswords) {
            const std::string& sealed = known.at(Hex(password));
            if (razodaruvi::seal(library, password) != sealed ||
                razodaruvi::open_checked(library, sealed).password != password) {
              ++count;
            }
          }
        }
      });
    }
  }
  Check(wrong == std::vector<int>(wrong.size()), "calls from threads");

  if (failed > 0) {
    std::fprintf(stderr, "cpp host: %d of %d checks failed\n", failed, checks);
    return 1;
  }
  std::printf("cpp host: %d checks passed\n", checks);
  return 0;
}
