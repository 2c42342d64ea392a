// Loads the library as a host does, resolving the exports by name at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/sealed_kat.hpp"
#include "tests/test_util.hpp"

namespace {

using SealFunction = bool (*)(const char*, char*, int);

struct Library {
  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) {
      dlclose(handle);
    }
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  SealFunction Find(const char* name) const {
    return reinterpret_cast<SealFunction>(dlsym(handle, name));
  }
  void* handle;
};

TEST(HostLoading, FixedSeedCopyOpensAndSealsTheKnownTexts) {
  const Library library(RAZODARUVI_TESTSEED_LIBRARY);
  ASSERT_NE(library.handle, nullptr) << dlerror();
  const SealFunction encrypt = library.Find("VUDOV_Encrypt");
  const SealFunction decrypt = library.Find("VUDOV_Decrypt");
  ASSERT_NE(encrypt, nullptr);
  ASSERT_NE(decrypt, nullptr);

  for (const auto& kat : razodaruvi::test::kSealedKat) {
    const auto bytes = razodaruvi::test::FromHex(kat.passwordHex);
    const std::string password(bytes.begin(), bytes.end());
    char sealed[51];
    char opened[129];
    ASSERT_TRUE(encrypt(password.c_str(), sealed, sizeof sealed));
    EXPECT_STREQ(sealed, kat.sealed);
    ASSERT_TRUE(decrypt(kat.sealed, opened, sizeof opened));
    EXPECT_EQ(opened, password);
  }
}

TEST(HostLoading, TheBuiltLibraryRoundTripsUnderItsOwnSeed) {
  const Library library(RAZODARUVI_LIBRARY);
  ASSERT_NE(library.handle, nullptr) << dlerror();
  const SealFunction encrypt = library.Find("VUDOV_Encrypt");
  const SealFunction decrypt = library.Find("VUDOV_Decrypt");
  ASSERT_NE(encrypt, nullptr);
  ASSERT_NE(decrypt, nullptr);
  char sealed[51];
  char opened[129];
  ASSERT_TRUE(encrypt("correct horse", sealed, sizeof sealed));
  ASSERT_TRUE(decrypt(sealed, opened, sizeof opened));
  EXPECT_STREQ(opened, "correct horse");
}

}  // namespace
