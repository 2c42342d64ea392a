// razodaruvi.hpp against the fixed-seed library: the known sealed texts of
// tests/sealed_kat.hpp, and the inputs the wrappers must refuse before the C
// functions could misread them.
#include "razodaruvi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/sealed_kat.hpp"

namespace {

using namespace std::string_view_literals;
using razodaruvi::test::kSealedKat;

// One known text, its password and its Base64 body, for the single calls below.
const std::string kSealed = kSealedKat[1].sealed;
const std::string kPassword = kSealedKat[1].Password();
const std::string kBody = kSealed.substr(6);

TEST(RazodaruviHpp, SealsAndOpensKnownAnswers) {
  for (const auto& kat : kSealedKat) {
    SCOPED_TRACE(kat.sealed);
    const std::string password = kat.Password();
    EXPECT_EQ(razodaruvi::seal(password), std::string{kat.sealed});
    EXPECT_EQ(razodaruvi::open(kat.sealed), password);
  }
}

TEST(RazodaruviHpp, SealRefusesWhatTheCFunctionWouldMisread) {
  // A password with a zero byte would be sealed short of its end by the C
  // function; one over 18 bytes is not zero-terminated within its first 19.
  for (const std::string_view password :
       {""sv, "0123456789abcdefghi"sv, "abc\0def"sv, "\0"sv, "0123456789abcdefgh\0"sv}) {
    SCOPED_TRACE(password.size());
    EXPECT_EQ(razodaruvi::seal(password), std::nullopt);
  }
}

TEST(RazodaruviHpp, SealReadsOnlyTheView) {
  // The view ends before the buffer does: what follows must not be sealed.
  const std::string buffer = kPassword + "XYZ";
  EXPECT_EQ(razodaruvi::seal(std::string_view{buffer}.substr(0, kPassword.size())), kSealed);
}

TEST(RazodaruviHpp, OpenFollowsTheLibrary) {
  // Refused: no tag, a zero byte in the view, a body longer than any text.
  EXPECT_EQ(razodaruvi::open(kBody), std::nullopt);
  EXPECT_EQ(razodaruvi::open(kSealed + '\0'), std::nullopt);
  EXPECT_EQ(razodaruvi::open("!@#$%^" + std::string(200, 'A')), std::nullopt);
  // Tolerated extras still open.
  EXPECT_EQ(razodaruvi::open("!@#$%^+ " + kBody + " # note"), kPassword);
  // Only the view is read: cut before its "==", the body is malformed and
  // opens to the empty string, although the bytes after the view would
  // complete it.
  EXPECT_EQ(razodaruvi::open(std::string_view{kSealed}.substr(0, kSealed.size() - 2)), "");
  // A tag alone opens to the empty string, as the C contract says.
  EXPECT_EQ(razodaruvi::open("!@#$%^"), "");
}

TEST(RazodaruviHpp, RoundTripsEveryLength) {
  std::string password;
  for (std::size_t length = 1; length <= VUDOV_PASSWORD_MAX; ++length) {
    password.push_back(static_cast<char>('!' + length));
    const auto sealed = razodaruvi::seal(password);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), length <= 16 ? VUDOV_SEALED_SHORT : VUDOV_SEALED_LONG);
    EXPECT_EQ(razodaruvi::open(*sealed), password);
  }
}

}  // namespace
