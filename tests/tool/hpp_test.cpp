// SPDX-License-Identifier: Apache-2.0
// razodaruvi.hpp against the fixed-seed library: the known sealed texts of
// tests/sealed_kat.hpp, and the inputs the wrappers must refuse before the C
// functions could misread them.
#include "razodaruvi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

TEST(RazodaruviHpp, IsTextTakesUtf8WithoutControlCharacters) {
  // Each boundary of the rule, on both sides.
  struct Case {
    std::string_view bytes;
    bool text;
  };
  constexpr Case kCases[] = {
      {""sv, true},
      {"hunter2"sv, true},
      {"tab\there"sv, true},
      {" ~"sv, true},
      {"\xc2\xa0"sv, true},                      // U+00A0, the first after C1
      {"\xdf\xbf\xe0\xa0\x80"sv, true},          // U+07FF, U+0800
      {"\xed\x9f\xbf\xee\x80\x80"sv, true},      // U+D7FF, U+E000
      {"\xef\xbf\xbf\xf0\x90\x80\x80"sv, true},  // U+FFFF, U+10000
      {"\xf4\x8f\xbf\xbf"sv, true},              // U+10FFFF
      {"\xe5\xaf\x86\xe7\xa0\x81\xf0\x9f\x94\x91"sv, true},
      {"line\nbreak"sv, false},
      {"in\rside"sv, false},
      {"\x1f"sv, false},
      {"\x7f"sv, false},
      {"\x00"sv, false},
      {"\xc2\x80"sv, false},          // U+0080, C1
      {"\xc2\x9f"sv, false},          // U+009F, C1
      {"\xc1\xbf"sv, false},          // overlong U+007F
      {"\xe0\x9f\xbf"sv, false},      // overlong U+07FF
      {"\xf0\x8f\xbf\xbf"sv, false},  // overlong U+FFFF
      {"\xed\xa0\x80"sv, false},      // U+D800, a surrogate
      {"\xed\xbf\xbf"sv, false},      // U+DFFF
      {"\xf4\x90\x80\x80"sv, false},  // past U+10FFFF
      {"\xf8\x88\x80\x80\x80"sv, false},
      {"\x80"sv, false},      // a continuation byte alone
      {"caf\xe9"sv, false},   // Latin-1
      {"\xe2\x82"sv, false},  // cut short
      {"\xe2\x82"
       "A"sv,
       false},  // not followed by a continuation byte
      {"\xff\xfe"sv, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string{c.bytes}));
    EXPECT_EQ(razodaruvi::is_text(c.bytes), c.text);
  }
  static_assert(razodaruvi::is_text("usable in constant expressions"));
}

// Texts sealed under tests/tool/data/other-seed.txt, each of a kind this
// library opens differently: to 16 bytes that seal back to the same text, to
// 15 that do (the last decrypted byte is zero), and to two blocks' worth.
constexpr std::string_view kForeign16 = "!@#$%^B314cIQn1Zavw5I0LuQZRQ==";
constexpr std::string_view kForeign15 = "!@#$%^+Yp2KHtkSLukw5ZXXdAIKQ==";
constexpr std::string_view kForeignLong = "!@#$%^eYZnNpDfjyXsrWj6iSydFQRPCibWkzHD/wHs7qgsDFo=";

TEST(RazodaruviHpp, TheRoundTripAloneMissesForeignTexts) {
  // What the header warns of: both one-block texts seal back unchanged, so
  // only the text rule tells them from this seed's.
  for (const std::string_view foreign : {kForeign16, kForeign15}) {
    SCOPED_TRACE(foreign);
    const auto opened = razodaruvi::open(foreign);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size(), foreign == kForeign16 ? 16U : 15U);
    EXPECT_EQ(razodaruvi::seal(*opened), std::string{foreign});
    EXPECT_FALSE(razodaruvi::is_text(*opened));
  }
}

TEST(RazodaruviHpp, OpenCheckedOpensThisSeedsTexts) {
  for (const auto& kat : kSealedKat) {
    SCOPED_TRACE(kat.sealed);
    const razodaruvi::open_result result = razodaruvi::open_checked(kat.sealed);
    EXPECT_EQ(result.status, razodaruvi::open_status::ok);
    EXPECT_EQ(result.password, kat.Password());
  }
}

TEST(RazodaruviHpp, OpenCheckedTellsForeignFromMalformed) {
  using razodaruvi::open_status;
  const std::string damaged =
      kSealed.substr(0, 10) + (kSealed[10] == 'A' ? 'B' : 'A') + kSealed.substr(11);
  // The last digit before "==" carries 4 unused bits: this spelling decodes
  // to the same block, and so opens to the password, but sealing never gives it.
  std::string respelled = kSealed;
  respelled[respelled.size() - 3] = static_cast<char>(respelled[respelled.size() - 3] + 1);
  ASSERT_EQ(razodaruvi::open(respelled), kPassword);
  // A password that is not text, sealed by this library, reads as foreign too.
  const std::string notText = razodaruvi::seal("bell\x07").value();
  const struct {
    std::string text;
    open_status status;
  } cases[] = {
      {std::string{kForeign16}, open_status::foreign},
      {std::string{kForeign15}, open_status::foreign},
      {std::string{kForeignLong}, open_status::foreign},
      {damaged, open_status::foreign},
      {notText, open_status::foreign},
      {kBody, open_status::malformed},
      {"!@#$%^", open_status::malformed},
      {"!@#$%^+ " + kBody, open_status::malformed},
      {kSealed + " # note", open_status::malformed},
      {kSealed + "\n", open_status::malformed},
      {kSealed + '\0', open_status::malformed},
      {kSealed.substr(0, kSealed.size() - 1), open_status::malformed},
      {kSealed.substr(0, kSealed.size() - 2) + "A=", open_status::malformed},
      {"!@#$%^" + std::string(22, '*') + "==", open_status::malformed},
      {"!@#$%^" + std::string(200, 'A'), open_status::malformed},
      {respelled, open_status::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const razodaruvi::open_result result = razodaruvi::open_checked(c.text);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.password, "");
  }
}

TEST(RazodaruviHpp, Base64DigitsAreTheAlphabet) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = -128; c < 128; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(razodaruvi::is_base64_digit(static_cast<char>(c)),
              kAlphabet.find(static_cast<char>(c)) != std::string_view::npos);
  }
}

TEST(RazodaruviHpp, JudgeNamesWhatIsWrong) {
  using razodaruvi::verdict;
  const std::string_view sealed = kSealed;
  const std::string_view body = std::string_view{kSealed}.substr(6);
  const std::string plus = "!@#$%^+ " + kBody;
  const std::string trailing = kSealed + " # note";
  const std::string both = "!@#$%^+ " + kBody + "\n";
  const struct {
    std::string_view text;
    std::optional<std::string_view> opened;
    std::optional<std::string_view> resealed;
    bool any_bytes;
    verdict kind;
    bool leading_plus;
    bool trailing;
  } cases[] = {
      {sealed, kPassword, sealed, false, verdict::sound, false, false},
      {plus, kPassword, sealed, false, verdict::extras, true, false},
      {trailing, kPassword, sealed, false, verdict::extras, false, true},
      {both, kPassword, sealed, false, verdict::extras, true, true},
      {body, std::nullopt, std::nullopt, false, verdict::no_tag, false, false},
      {"!@#$%^", "", std::nullopt, false, verdict::empty_body, false, false},
      {"!@#$%^+ ", "", std::nullopt, false, verdict::empty_body, false, false},
      {"!@#$%^AAAA", std::nullopt, std::nullopt, false, verdict::body_too_long, false, false},
      {"!@#$%^AAAA", "", std::nullopt, false, verdict::foreign, false, false},
      {sealed, kPassword, std::nullopt, false, verdict::foreign, false, false},
      {sealed, kPassword, kForeign16, false, verdict::foreign, false, false},
      {sealed, "bell\x07", sealed, false, verdict::not_text, false, false},
      {plus, "bell\x07", sealed, false, verdict::not_text, false, false},
      {sealed, "bell\x07", sealed, true, verdict::sound, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string{c.text}));
    const razodaruvi::judgement judged =
        razodaruvi::judge(c.text, c.opened, c.resealed, c.any_bytes);
    EXPECT_EQ(judged.kind, c.kind);
    EXPECT_EQ(judged.leading_plus, c.leading_plus);
    EXPECT_EQ(judged.trailing, c.trailing);
  }
}

// Forwarders that count their calls: the functions given as exports must be
// the ones called, as for a host that found them with dlsym.
int g_encrypt_calls = 0;
int g_decrypt_calls = 0;
bool RAZODARUVI_CALL CountedEncrypt(const char* in, char* out, int size) {
  ++g_encrypt_calls;
  return VUDOV_Encrypt(in, out, size);
}
bool RAZODARUVI_CALL CountedDecrypt(const char* in, char* out, int size) {
  ++g_decrypt_calls;
  return VUDOV_Decrypt(in, out, size);
}

TEST(RazodaruviHpp, CallsTheExportsItIsGiven) {
  const razodaruvi::exports library{&CountedEncrypt, &CountedDecrypt};
  g_encrypt_calls = g_decrypt_calls = 0;
  EXPECT_EQ(razodaruvi::seal(library, kPassword), kSealed);
  EXPECT_EQ(razodaruvi::open(library, kSealed), kPassword);
  EXPECT_EQ((std::vector{g_encrypt_calls, g_decrypt_calls}), (std::vector{1, 1}));
  const razodaruvi::open_result checked = razodaruvi::open_checked(library, kSealed);
  EXPECT_EQ(checked.status, razodaruvi::open_status::ok);
  EXPECT_EQ(checked.password, kPassword);
  EXPECT_EQ((std::vector{g_encrypt_calls, g_decrypt_calls}), (std::vector{2, 2}));
}

}  // namespace
