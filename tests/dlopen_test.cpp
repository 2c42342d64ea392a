// SPDX-License-Identifier: Apache-2.0
// Loads the library as a host does, resolving the exports by name at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "razodaruvi.h"
#include "tests/sealed_kat.hpp"

namespace {

using Export = bool (*)(const char*, char*, int);

// A library loaded with dlopen, and its two exports looked up by name.
class Host {
 public:
  // RTLD_NOW makes an unresolved symbol fail here and not at a later call. RTLD_LOCAL keeps the
  // library's names out of the lookups of libraries loaded later.
  explicit Host(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      // dlerror reports the latest failure and clears it, so the text is copied at once.
      error_ = dlerror();
      return;
    }
    encrypt_ = Find("VUDOV_Encrypt");
    decrypt_ = Find("VUDOV_Decrypt");
  }
  ~Host() {
    if (handle_ != nullptr) {
      // The two export pointers dangle from here on, so they must not outlive the Host.
      dlclose(handle_);
    }
  }
  // A copy would close the same handle a second time.
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Empty when the library loaded and has both exports.
  const std::string& Error() const { return error_; }

  std::optional<std::string> Seal(const std::string& password) const {
    return Call(encrypt_, password.c_str());
  }
  std::optional<std::string> Open(const std::string& sealed) const {
    return Call(decrypt_, sealed.c_str());
  }

 private:
  Export Find(const char* name) {
    const auto found = reinterpret_cast<Export>(dlsym(handle_, name));
    if (found == nullptr) {
      // Appends, so that one message can name both missing exports.
      error_ += std::string(name) + " not found; ";
    }
    return found;
  }

  static std::optional<std::string> Call(Export exported, const char* in) {
    // Serves both directions, so this size must also hold a sealed text and its terminator.
    char out[VUDOV_OPENED_BUFFER_SIZE];
    if (exported == nullptr || !exported(in, out, sizeof out)) {
      return std::nullopt;
    }
    return std::string(out);
  }

  void* handle_;
  std::string error_;
  Export encrypt_ = nullptr;
  Export decrypt_ = nullptr;
};

TEST(HostLoading, FixedSeedCopyOpensAndSealsTheKnownTexts) {
  const Host host(RAZODARUVI_TESTSEED_LIBRARY);
  ASSERT_EQ(host.Error(), "");
  for (const auto& kat : razodaruvi::test::kSealedKat) {
    const std::string password = kat.Password();
    EXPECT_EQ(host.Seal(password), kat.sealed);
    EXPECT_EQ(host.Open(kat.sealed), password);
  }
}

// The seed of this build is not known here, so only the round trip can be checked, not the sealed
// text itself.
TEST(HostLoading, TheBuiltLibraryRoundTripsUnderItsOwnSeed) {
  const Host host(RAZODARUVI_LIBRARY);
  ASSERT_EQ(host.Error(), "");
  const auto sealed = host.Seal("correct horse");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(host.Open(*sealed), "correct horse");
}

}  // namespace
