// Loads the library as a host does, resolving the exports by name at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/sealed_kat.hpp"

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

// Resolves both exports of |library|; fails the test when it did not load or
// lacks one.
void Load(const Library& library, SealFunction& encrypt, SealFunction& decrypt) {
  ASSERT_NE(library.handle, nullptr) << dlerror();
  encrypt = library.Find("VUDOV_Encrypt");
  decrypt = library.Find("VUDOV_Decrypt");
  ASSERT_NE(encrypt, nullptr);
  ASSERT_NE(decrypt, nullptr);
}

TEST(HostLoading, FixedSeedCopyOpensAndSealsTheKnownTexts) {
  const Library library(RAZODARUVI_TESTSEED_LIBRARY);
  SealFunction encrypt = nullptr;
  SealFunction decrypt = nullptr;
  ASSERT_NO_FATAL_FAILURE(Load(library, encrypt, decrypt));

  for (const auto& kat : razodaruvi::test::kSealedKat) {
    const std::string password = kat.Password();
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
  SealFunction encrypt = nullptr;
  SealFunction decrypt = nullptr;
  ASSERT_NO_FATAL_FAILURE(Load(library, encrypt, decrypt));
  char sealed[51];
  char opened[129];
  ASSERT_TRUE(encrypt("correct horse", sealed, sizeof sealed));
  ASSERT_TRUE(decrypt(sealed, opened, sizeof opened));
  EXPECT_STREQ(opened, "correct horse");
}

}  // namespace
