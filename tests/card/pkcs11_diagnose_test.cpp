/*
 * Checks the JSON report of Pkcs11::diagnose() against the fake PKCS #11 module. Each test first
 * sets up tokens, flags or search tables, then calls diagnose() and compares the result with what
 * the fake was told to answer. The first two tests compare the whole object, so an added or
 * dropped key fails them; the others look at single keys.
 */
#include "card_test_support.h"

#include "common/localized.h"

#include <cstdlib>

using namespace std::string_literals;

namespace {

using boost::json::array;
using boost::json::object;

class Diagnosis : public CardLayerTest {};

TEST_F(Diagnosis, NoDriver) {
  // The report is expected to repeat the configured path in env_library although no such file
  // exists, while library stays null.
  setenv(Pkcs11::kLibraryVariable, "/nonexistent/driver.so", 1);
  const object result = Pkcs11::diagnose();
  const object expected = {
      {"libraries", array{}},
      {"env_library", "/nonexistent/driver.so"},
      {"library", nullptr},
      {"library_error", localizedFormat("core_pkcs11_no_driver")},
      {"library_error_code", "NO_DRIVER"},
      {"tokens", array{}},
  };
  EXPECT_EQ(result, expected) << boost::json::serialize(result);
}

TEST_F(Diagnosis, LoadedDriverWithTwoTokensAndNoChoice) {
  FakeToken &first = addSigningToken("1111");
  // The two tokens split the PIN flags between them, so a flag read into the wrong key, or from
  // the wrong token, shows up in the comparison.
  first.flags = 0x40D | CKF_PROTECTED_AUTHENTICATION_PATH | CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_TO_BE_CHANGED;
  FakeToken &second = addSigningToken("2222");
  second.flags = 0x40D | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;
  // The s suffix keeps both zero bytes, so the field holds "Maker", two zeros and then blanks. The
  // report must drop both kinds of filler and give "Maker".
  second.manufacturer = "Maker\0\0"s;
  const object result = Pkcs11::diagnose();
  // Builds the expected entry for one token; the model and the PIN limits 4 and 8 are the defaults
  // of FakeToken.
  const auto token = [](const char *serial, const char *maker, bool pad, bool low, bool final, bool locked,
                        bool change) {
    return object{{"reader", std::string("Reader ") + serial},
                  {"label", std::string("Token ") + serial},
                  {"manufacturer", maker},
                  {"model", "Fake Model"},
                  {"serial", serial},
                  {"pin_pad", pad},
                  {"pin_count_low", low},
                  {"pin_final_try", final},
                  {"pin_locked", locked},
                  {"pin_to_be_changed", change},
                  {"pin_min", 4},
                  {"pin_max", 8}};
  };
  // Two tokens and no chosen serial leave the active card undecided, but the driver and both
  // tokens must still be described in full.
  const object expected = {
      {"libraries", array{boost::json::string(fakeModulePath())}},
      {"env_library", fakeModulePath()},
      {"library", fakeModulePath()},
      {"library_manufacturer", "Fake Maker"},
      {"library_version", "2.35"},
      {"active_serial", ""},
      {"active_error", "CARD_SELECTION_REQUIRED"},
      {"selected_serial", ""},
      {"tokens", array{token("1111", "Fake Maker", true, true, false, false, true),
                       token("2222", "Maker", false, false, true, true, false)}},
  };
  EXPECT_EQ(result, expected) << boost::json::serialize(result);
  EXPECT_EQ(fake().record.finalized, 0) << "a failed card choice keeps the driver";
  EXPECT_EQ(fake().record.count("C_OpenSession"), 1) << "only the load probe opens a session";
}

TEST_F(Diagnosis, UnreadableTokenIsLeftOutButStillCountsForTheChoice) {
  // The slot is still listed as holding a token; only C_GetTokenInfo fails for it.
  addSigningToken("1111").tokenInfoResult = CKR_DEVICE_ERROR;
  addSigningToken("2222");
  fake().behaviour.libraryVersion = {1, 5};
  // Without this entry no reader name can be read, so the token is expected with an empty reader
  // rather than left out.
  fake().behaviour.missing.insert("C_GetSlotInfo");
  chooseCard("2222");
  const object result = Pkcs11::diagnose();
  EXPECT_EQ(result.at("active_serial"), "2222");
  EXPECT_FALSE(result.contains("active_error"));
  EXPECT_EQ(result.at("selected_serial"), "2222");
  // The minor number is printed as it is, without padding: {1, 5} becomes "1.5".
  EXPECT_EQ(result.at("library_version"), "1.5");
  const array &tokens = result.at("tokens").as_array();
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].at("serial"), "2222");
  EXPECT_EQ(tokens[0].at("reader"), "");

  // With one readable token and no choice, the unreadable one still makes the choice ambiguous.
  chooseCard("");
  EXPECT_EQ(Pkcs11::diagnose().at("active_error"), "CARD_SELECTION_REQUIRED");
}

TEST_F(Diagnosis, RegistriesOfTheLastAttemptAreReported) {
  // The fake starts normally but refuses the session, which puts it among the libraries without a
  // card instead of the load errors.
  addSigningToken().openSessionResult = CKR_DEVICE_ERROR;
  Pkcs11::SearchTables tables;
  tables.knownLibraries = {notPkcs11ModulePath(), missingDependencyModulePath()};
  Pkcs11::setSearchTables(tables);
  // A driver without C_GetInfo still counts as started, so this must not add an init_errors key.
  fake().behaviour.missing.insert("C_GetInfo");
  const object result = Pkcs11::diagnose();
  // Put back before the checks, because at() throws on an absent key and would skip a reset placed
  // after them.
  Pkcs11::setSearchTables(Pkcs11::SearchTables{});
  EXPECT_EQ(result.at("library"), nullptr);
  // The failed dependency decides the code here, ahead of the driver that loaded but showed no
  // card.
  EXPECT_EQ(result.at("library_error_code"), "DRIVER_LOAD_FAILED");
  EXPECT_EQ(result.at("libraries_without_card"), (array{boost::json::string(fakeModulePath())}));
  EXPECT_TRUE(result.at("load_errors").as_object().contains(missingDependencyModulePath()));
  EXPECT_FALSE(result.contains("init_errors"));
}

} // namespace
