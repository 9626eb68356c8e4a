/*
 * Runs signing, certificate reading, card listing and diagnosis in Pkcs11 against a fake driver,
 * and checks both the outcome and the driver calls behind it. A test fills fake().behaviour with
 * tokens and forced results, runs an operation, then reads fake().record for the sessions, logins,
 * mechanism and key that were used. Failures are caught with errorOf and compared by code, message
 * and details. A loaded driver can outlive the operation that loaded it, so the tests that loop
 * over cases reset the fake before each case and unload the driver after it. The Pin test at the
 * end needs no driver.
 */
#include "card_test_support.h"

#include "common/localized.h"

#include <ctime>
#include <thread>

using namespace std::string_literals;

namespace {

// Has the length of a SHA-256 digest, 32 bytes, so that it fits behind the DigestInfo prefix in
// the RSA test.
const Bytes kHash(32, 0xAB);

class TokenOperations : public CardLayerTest {
protected:
  Bytes signWith(const char *pin = "1234") { return Pkcs11::signHash(kHash, Pin(pin)); }

  // Nothing of a token operation outlives it.
  void expectNothingOpen() {
    // These are balances, not totals: a session or login left behind on an error path keeps its
    // count above zero.
    EXPECT_EQ(fake().record.openSessions, 0);
    EXPECT_EQ(fake().record.loggedIn, 0);
  }
};

TEST_F(TokenOperations, SignsWithTheNonRepudiationCertificatesKey) {
  const Bytes signing = makeCertificate({.commonName = "Signer", .nonRepudiation = true});
  const Bytes authentication = makeCertificate({.commonName = "Auth", .nonRepudiation = false});
  FakeToken token;
  // The order is part of the test. The wanted certificate comes last, and the key with ID 0x02
  // stands before the one with ID 0x01, so taking the first certificate or the first key would
  // fail.
  token.objects = {certificateObject({}, Bytes{0x03}), // present but empty: skipped
                   certificateObject(authentication, Bytes{0x02}), certificateObject(signing, Bytes{0x01}),
                   keyObject(Bytes{0x02}), keyObject(Bytes{0x01})};
  fake().behaviour.tokens.push_back(token);
  fake().behaviour.signature = {1, 2, 3, 4, 5};

  EXPECT_EQ(Pkcs11::certificate().der(), signing);
  // Reading a certificate opens a read-only session; the signing below adds CKF_RW_SESSION. back()
  // is the session opened last, so this check has to come before signWith.
  EXPECT_EQ(fake().record.sessionFlags.back(), CKF_SERIAL_SESSION);

  EXPECT_EQ(signWith("1234"), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(fake().record.pin, (Bytes{'1', '2', '3', '4'}));
  // Handles are built from token index and object index: (0, 4) is the fifth object of the first
  // token, the key whose ID 0x01 equals that of the signing certificate.
  EXPECT_EQ(fake().record.signKey, FakeModule::objectHandle(0, 4));
  EXPECT_EQ(fake().record.sessionFlags.back(), CKF_SERIAL_SESSION | CKF_RW_SESSION);
  expectNothingOpen();
  // One logout for both operations together: signing logs in and out, reading the certificate does
  // neither.
  EXPECT_EQ(fake().record.count("C_Logout"), 1);
}

TEST_F(TokenOperations, RsaSignsTheDigestInfoAndEcTheBareHash) {
  struct Case {
    const char *name;
    // nullopt stands for a key whose type cannot be read from the token.
    std::optional<CK_KEY_TYPE> keyType;
    CK_MECHANISM_TYPE mechanism;
    Bytes data;
  };
  Bytes digestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  // The 19 prefix bytes and the 32 hash bytes make the 51 bytes an RSA key must be given, because
  // CKM_RSA_PKCS pads its input but does not wrap it. CKM_ECDSA takes the hash as it is.
  digestInfo.insert(digestInfo.end(), kHash.begin(), kHash.end());
  const Case cases[] = {
      {"RSA key", CKK_RSA, CKM_RSA_PKCS, digestInfo},
      {"key type unreadable counts as RSA", std::nullopt, CKM_RSA_PKCS, digestInfo},
      {"EC key", CKK_EC, CKM_ECDSA, kHash},
  };
  for (const Case &c : cases) {
    fake().reset();
    // The signing token holds its certificate at index 0 and its key at index 1; other tests here
    // rely on the same layout.
    addSigningToken().objects[1].keyType = c.keyType;
    signWith();
    EXPECT_EQ(fake().record.mechanism, c.mechanism) << c.name;
    EXPECT_EQ(fake().record.signedData, c.data) << c.name;
    unloadDriver();
  }
}

TEST_F(TokenOperations, KeyWithoutMatchingIdFallsBackToTheFirstKey) {
  // The certificate's ID 0x09 matches neither key, so the choice falls on index 1, the first key
  // in token order, and not on index 2.
  addSigningToken().objects = {certificateObject(makeCertificate({}), Bytes{0x09}), keyObject(Bytes{0x07}),
                               keyObject(Bytes{0x08})};
  signWith();
  EXPECT_EQ(fake().record.signKey, FakeModule::objectHandle(0, 1));

  // Changes the token in place while the driver is still loaded, leaving a certificate without any
  // key to fall back on.
  fake().behaviour.tokens[0].objects = {certificateObject(makeCertificate({}), Bytes{0x09})};
  const auto error = errorOf([&] { signWith(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->what(), localizedFormat("core_pkcs11_no_private_key"));
  // This failure carries no code, so the message is what identifies it.
  EXPECT_FALSE(error->code());
  expectNothingOpen();
}

TEST_F(TokenOperations, CardFailuresMapToCodesAndDecideWhetherTheDriverStays) {
  struct Case {
    CK_RV result;
    const char *code;
    const char *key;
    // One flag serves for both checks because the two go together in every row: a PIN error leaves
    // finalized at 0, another card error raises it to 1.
    bool pinError; // also: the driver stays loaded
  };
  // Two results, 0x32 and 0xE0, share DEVICE_REMOVED, and the last two rows show results without a
  // code of their own ending in CARD_ERROR.
  const Case cases[] = {
      {0x30, "DEVICE_ERROR", "core_pkcs11_device_error", false},
      {0x32, "DEVICE_REMOVED", "core_pkcs11_device_removed", false},
      {0xE0, "DEVICE_REMOVED", "core_pkcs11_device_removed", false},
      {0x50, "PIN_CANCELLED", "core_pkcs11_pin_cancelled", true},
      {0x68, "KEY_NOT_PERMITTED", "core_pkcs11_key_not_permitted", false},
      {0x70, "MECHANISM_INVALID", "core_pkcs11_mechanism_invalid", false},
      {0xE1, "TOKEN_NOT_RECOGNIZED", "core_pkcs11_token_not_recognized", false},
      {0x5, "CARD_ERROR", "core_pkcs11_card_operation_failed", false},
      {CKR_FUNCTION_NOT_SUPPORTED, "CARD_ERROR", "core_pkcs11_card_operation_failed", false},
  };
  for (const Case &c : cases) {
    // The result is printed in decimal and tells rows with the same code apart: DEVICE_REMOVED 50
    // is 0x32, DEVICE_REMOVED 224 is 0xE0.
    SCOPED_TRACE(c.code + std::string(" ") + std::to_string(c.result));
    fake().reset();
    addSigningToken();
    // C_Sign comes after the session is open and the login done, so each case also proves that
    // both are undone when signing fails.
    fake().behaviour.forced["C_Sign"] = c.result;
    const auto error = errorOf([&] { signWith(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->what(), localizedFormat(c.key));
    EXPECT_EQ(error->isPinError(), c.pinError);
    EXPECT_TRUE(error->details().empty());
    expectNothingOpen();
    // Has to be read before unloadDriver, so that the count shows what the failed signing did by
    // itself.
    EXPECT_EQ(fake().record.finalized, c.pinError ? 0 : 1);
    unloadDriver();
  }
}

TEST_F(TokenOperations, MissingFunctionsActAsUnsupported) {
  // The functions belong to different stages, from the object search through login to signing, so
  // cleanup is checked from several depths. The code matches that of CKR_FUNCTION_NOT_SUPPORTED in
  // the table above.
  for (const char *function : {"C_Sign", "C_SignInit", "C_Login", "C_FindObjectsInit"}) {
    fake().reset();
    addSigningToken();
    fake().behaviour.missing.insert(function);
    const auto error = errorOf([&] { signWith(); });
    ASSERT_TRUE(error) << function;
    EXPECT_EQ(error->code(), "CARD_ERROR") << function;
    expectNothingOpen();
    unloadDriver();
  }
}

TEST_F(TokenOperations, LoginFailuresBecomePinErrorsAndKeepTheDriver) {
  using Details = CardError::Details;
  struct Case {
    const char *name;
    CK_RV result;
    CK_FLAGS flags;
    CK_ULONG minPin, maxPin;
    // What reading the token information returns. An error here takes away the flags and the PIN
    // lengths, which the message and details are drawn from.
    CK_RV tokenInfoResult;
    const char *code;
    std::string message;
    Details details;
  };
  // Only PIN_INCORRECT carries details: the two try flags, or sayac_hatasi alone when the token
  // information cannot be read. A length error names the range for 4 to 8, but uses the general
  // wording for a minimum of 0, a maximum of 256, a minimum of 9 above a maximum of 8, or an
  // unreadable token.
  const Case cases[] = {
      {"wrong PIN", 0xA0, 0x40D, 4, 8, CKR_OK, "PIN_INCORRECT", localizedFormat("core_pkcs11_pin_incorrect"),
       Details{{"son_deneme", false}, {"az_deneme", false}}},
      {"invalid PIN, few tries left", 0xA1, 0x40D | CKF_USER_PIN_COUNT_LOW, 4, 8, CKR_OK, "PIN_INCORRECT",
       localizedFormat("core_pkcs11_pin_incorrect"), Details{{"son_deneme", false}, {"az_deneme", true}}},
      {"wrong PIN, final try", 0xA0, 0x40D | CKF_USER_PIN_FINAL_TRY, 4, 8, CKR_OK, "PIN_INCORRECT",
       localizedFormat("core_pkcs11_pin_incorrect_final_try"), Details{{"son_deneme", true}, {"az_deneme", false}}},
      {"wrong PIN, counter unreadable", 0xA0, 0x40D, 4, 8, CKR_DEVICE_ERROR, "PIN_INCORRECT",
       localizedFormat("core_pkcs11_pin_incorrect"), Details{{"sayac_hatasi", true}}},
      {"length out of range",
       0xA2,
       0x40D,
       4,
       8,
       CKR_OK,
       "PIN_LENGTH",
       localizedFormat("core_pkcs11_pin_length_range", {"4", "8"}),
       {}},
      {"length, minimum 0", 0xA2, 0x40D, 0, 8, CKR_OK, "PIN_LENGTH", localizedFormat("core_pkcs11_pin_length"), {}},
      {"length, maximum 256", 0xA2, 0x40D, 4, 256, CKR_OK, "PIN_LENGTH", localizedFormat("core_pkcs11_pin_length"), {}},
      {"length, minimum above maximum",
       0xA2,
       0x40D,
       9,
       8,
       CKR_OK,
       "PIN_LENGTH",
       localizedFormat("core_pkcs11_pin_length"),
       {}},
      {"length, token unreadable",
       0xA2,
       0x40D,
       4,
       8,
       CKR_DEVICE_ERROR,
       "PIN_LENGTH",
       localizedFormat("core_pkcs11_pin_length"),
       {}},
      {"expired", 0xA3, 0x40D, 4, 8, CKR_OK, "PIN_EXPIRED", localizedFormat("core_pkcs11_pin_expired"), {}},
      {"locked", 0xA4, 0x40D, 4, 8, CKR_OK, "PIN_LOCKED", localizedFormat("core_pkcs11_pin_locked"), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    FakeToken &token = addSigningToken();
    token.flags = c.flags;
    token.minPin = c.minPin;
    token.maxPin = c.maxPin;
    // A failure here must not replace the PIN error: the login is still attempted and its result
    // still decides the code.
    token.tokenInfoResult = c.tokenInfoResult;
    fake().behaviour.forced["C_Login"] = c.result;
    const auto error = errorOf([&] { signWith(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), c.code);
    EXPECT_EQ(error->what(), c.message);
    EXPECT_EQ(error->details(), c.details);
    EXPECT_TRUE(error->isPinError());
    expectNothingOpen();
    // The driver stays loaded after a failed login, unlike after most card errors in the C_Sign
    // table.
    EXPECT_EQ(fake().record.finalized, 0);
    unloadDriver();
  }
}

TEST_F(TokenOperations, ExpiredCertificateIsRefusedBeforeThePinReachesTheCard) {
  // Index 0 is the certificate; it ended 48 hours ago while its key stays usable, so only the date
  // can stop the signing.
  addSigningToken().objects[0].value = makeCertificate({.notAfterFromNow = -std::chrono::hours(48)});
  const auto error = errorOf([&] { signWith(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "CERT_EXPIRED");
  // Within signHash an expired certificate counts as a PIN error and the driver stays loaded; the
  // same code thrown by ensureValid directly does not count as one.
  EXPECT_TRUE(error->isPinError());
  EXPECT_EQ(fake().record.count("C_Login"), 0);
  EXPECT_EQ(fake().record.finalized, 0);
  expectNothingOpen();
}

TEST_F(TokenOperations, EnsureValidNamesTheLastDayInLocalTime) {
  const Bytes expired = makeCertificate({.notAfterFromNow = -std::chrono::hours(48)});
  const auto now = std::chrono::system_clock::now();
  const std::time_t notAfter = std::chrono::system_clock::to_time_t(now - std::chrono::hours(48));
  std::tm local{};
  localtime_r(&notAfter, &local);
  // The text takes ten characters and a terminating NUL, which fit in 16.
  char day[16];
  std::strftime(day, sizeof day, "%d.%m.%Y", &local);

  const auto error = errorOf([&] { Pkcs11::ensureValid(expired, now); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->what(), localizedFormat("core_cert_expired", {day}));
  EXPECT_EQ(error->code(), "CERT_EXPIRED");
  EXPECT_FALSE(error->isPinError());
  // Valid, not yet valid and unreadable certificates pass.
  EXPECT_NO_THROW(Pkcs11::ensureValid(expired, now - std::chrono::hours(72)));
  // Three years back lies before the certificate's start. Only a passed end date is refused here,
  // so a certificate that is not valid yet raises nothing.
  EXPECT_NO_THROW(Pkcs11::ensureValid(makeCertificate({}), now - std::chrono::hours(24 * 365 * 3)));
  EXPECT_NO_THROW(Pkcs11::ensureValid(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, now));
}

TEST_F(TokenOperations, ArgumentsAreCheckedBeforeAnyTokenIsTouched) {
  addSigningToken();
  const auto emptyHash = errorOf([] { Pkcs11::signHash({}, Pin("1234")); });
  ASSERT_TRUE(emptyHash);
  EXPECT_EQ(emptyHash->what(), localizedFormat("core_pkcs11_hash_empty"));
  EXPECT_FALSE(emptyHash->code());
  const auto emptyPin = errorOf([] { Pkcs11::signHash(kHash, Pin()); });
  ASSERT_TRUE(emptyPin);
  EXPECT_EQ(emptyPin->code(), "PIN_REQUIRED");
  EXPECT_EQ(emptyPin->what(), localizedFormat("core_pkcs11_pin_required"));
  // An empty call record shows that neither bad argument got as far as the driver.
  EXPECT_TRUE(fake().record.calls.empty());
}

TEST_F(TokenOperations, CardChoiceDecidesBetweenTwoTokens) {
  addSigningToken("1111");
  addSigningToken("2222");
  // Two usable tokens and no choice: the operation stops with an error instead of picking one.
  const auto pending = errorOf([&] { signWith(); });
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->code(), "CARD_SELECTION_REQUIRED");
  EXPECT_EQ(pending->what(), localizedFormat("core_pkcs11_card_selection_required"));
  EXPECT_TRUE(Pkcs11::selectionPending(*pending));
  EXPECT_TRUE(errorOf([] { Pkcs11::certificate(); }));
  EXPECT_EQ(fake().record.finalized, 0) << "a pending choice keeps the driver";

  // The s suffix keeps the trailing NUL in the string. Serials are compared without such padding,
  // so this still selects "2222", the token at index 1.
  chooseCard("  2222\0"s);
  signWith();
  EXPECT_EQ(fake().record.signKey, FakeModule::objectHandle(1, 1));
}

TEST_F(TokenOperations, RemovedCardUnloadsTheDriverAndTheNextOperationLoadsAgain) {
  addSigningToken();
  EXPECT_NO_THROW(Pkcs11::certificate());
  // The card goes away while the driver is loaded, so the loss is first noticed by the next
  // operation.
  fake().behaviour.tokens[0].presentFlag = false;
  const auto removed = errorOf([] { Pkcs11::certificate(); });
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->code(), "NO_TOKEN");
  EXPECT_EQ(removed->what(), localizedFormat("core_pkcs11_no_card"));
  EXPECT_EQ(fake().record.finalized, 1);

  fake().behaviour.tokens[0].presentFlag = true;
  EXPECT_NO_THROW(Pkcs11::certificate());
  // The first certificate read loaded the driver once, and the read after the removal loaded it
  // again.
  EXPECT_EQ(fake().record.initialized, 2);
}

TEST_F(TokenOperations, TokenWithoutCertificateIsNoCertAndUnloads) {
  addSigningToken().objects.clear();
  const auto error = errorOf([] { Pkcs11::certificate(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "NO_CERT");
  EXPECT_EQ(error->what(), localizedFormat("core_pkcs11_no_signing_certificate"));
  EXPECT_EQ(fake().record.finalized, 1);
  expectNothingOpen();
}

TEST_F(TokenOperations, CardsListsEveryPresentTokenWithItsOwner) {
  // Each reference is used up before the next token is added, because growing the token list may
  // move its elements.
  FakeToken &first = addSigningToken("1111");
  first.objects[0].value = makeCertificate({.commonName = "Ayşe Yılmaz", .issuerCommonName = "Test CA"});
  first.minPin = 6;
  first.maxPin = 12;
  FakeToken &second = addSigningToken("2222");
  second.openSessionResult = CKR_DEVICE_ERROR; // owner stays empty
  second.label = "  Second\0"s;
  addSigningToken("3333").presentFlag = false; // not listed
  chooseCard("2222");

  // The second token cannot open a session, yet it is listed with its label trimmed and its owner
  // and issuer empty. The closing flag marks the chosen card, here 2222.
  const std::vector<Pkcs11::CardInfo> expected = {
      {"1111", "Token 1111", "Fake Model", "Reader 1111", "Ayşe Yılmaz", "Test CA", 6, 12, false},
      {"2222", "Second", "Fake Model", "Reader 2222", "", "", 4, 8, true},
  };
  EXPECT_EQ(Pkcs11::cards(), expected);
  expectNothingOpen();
}

TEST_F(TokenOperations, CardsWithoutADriverIsEmpty) {
  unsetenv(Pkcs11::kLibraryVariable);
  EXPECT_TRUE(Pkcs11::cards().empty());
}

TEST_F(TokenOperations, ConcurrentOperationsNeverOverlapInTheDriver) {
  addSigningToken("1111");
  addSigningToken("2222");
  // Must happen before the threads start: with two tokens and no choice the operations would
  // throw, and an exception leaving a thread function ends the process.
  chooseCard("1111");
  // Stretches every driver call, so that calls from two threads would really meet if nothing kept
  // them apart.
  fake().behaviour.callDelay = std::chrono::microseconds(200);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // The offset t makes the threads run different operations at the same time. The sum t + i
        // is divisible by 4 for i = 0 and 4 in thread 0 and once in each other thread, which gives
        // five signatures.
        switch ((t + i) % 4) {
        case 0: Pkcs11::signHash(kHash, Pin("1234")); break;
        case 1: Pkcs11::certificate(); break;
        case 2: Pkcs11::cards(); break;
        default: Pkcs11::diagnose(); break;
        }
      }
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_FALSE(fake().record.overlapped);
  // Five signatures and ten calls: each signHash calls C_Sign twice.
  EXPECT_EQ(fake().record.count("C_Sign"), 10);
}

TEST(Pin, TakingAPinErasesTheSourceText) {
  std::string typed = "123456";
  const Pin pin = Pin::takeFrom(typed);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(pin.data()), pin.size()), "123456");
  Pin moved = Pin(std::string_view("9"));
  // Assigns over a Pin that already holds a digit; the size of 2 shows that the old content was
  // replaced and not extended.
  moved = Pin(std::string_view("42"));
  EXPECT_EQ(moved.size(), 2u);
}

} // namespace
