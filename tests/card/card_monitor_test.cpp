/*
 * Checks how a card's ATR becomes a card type, a driver package and a row for each reader.
 * CardTypes matches the ATR against its table and a family pattern, and judges installed libraries
 * by file name. CardMonitor turns slot states into ReaderState values, and rows() joins these with
 * the CardTypes answers, so a changed table entry can affect both groups of tests. The snapshot
 * test alone goes through the PC/SC client, which it points at an unused socket.
 */
#include "card/card_monitor.h"
#include "card/card_types.h"
#include "card/card_types_config.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using boost::json::object;
using CardMonitor::SlotState;

const std::string kInfAtr = "3B9F978131FE4580655443D2210831C073F6218081055B";
// The first 22 digits, up to 655443, are enough for the family. The tail AABBCC belongs to no
// named entry expected below, so the generic type is the answer.
const std::string kGenericAkisAtr = "3B9F958131FE4580655443AABBCC";

TEST(CardTypes, RecognisesKnownAndFamilyAtrs) {
  struct Case {
    const char *name;
    std::string atr;
    std::optional<std::string> type;
  };
  // Separators and letter case do not count, as the first case shows. The family needs its full 22
  // digits: one digit less is no match, while an ATR that ends right after them is.
  const Case cases[] = {
      {"table entry in lower case with blanks and colons",
       "3b 9f 97 81:31 fe 45 80 65 54 43 d2 21 08 31 c0 73 f6 21 80 81 05 5b", "AKİS 2.2.8 (INF)"},
      {"second table entry", "3B9F978131FE4580655443E4210831C073F6218081056D", "AKİS 2.2.8 (UKTUM)"},
      {"unknown fifth byte of the family", kGenericAkisAtr, "AKİS e-imza kartı"},
      {"family prefix with nothing after it", "3B9F958131FE4580655443", "AKİS e-imza kartı"},
      {"cut to 21 digits", "3B9F958131FE458065544", std::nullopt},
      {"other card", "3B9513810180 73FF01000B", std::nullopt},
      {"no ATR", "", std::nullopt},
      {"no hexadecimal digit", "zz--", std::nullopt},
  };
  for (const Case &c : cases) {
    const auto found = CardTypes::find(c.atr);
    EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.type) << c.name;
  }
  // Only hexadecimal digits survive: colon, blank and x are dropped, but the 0 of 0x is a digit
  // and stays.
  EXPECT_EQ(CardTypes::normalize("3b:9f 0x"), "3B9F0");
  EXPECT_EQ(CardTypes::genericAkis().issuer, "TÜBİTAK BİLGEM");
  for (const CardTypes::CardType &type : CardTypes::all()) EXPECT_EQ(type.drivers.size(), 3u);
}

TEST(CardTypes, DriverChoiceAndPresence) {
  const auto akis = CardTypes::find(kInfAtr);
  struct DriverCase {
    const char *os;
    std::optional<std::string> arch; // nothing: no package offered
    long long bytes;
  };
  const DriverCase drivers[] = {
      {"macOS", "universal", 60'727'337},
      {"Windows", "x64", 65'388'481}, // the first of two Windows packages
      {"Linux", std::nullopt, 0},     // the table has no Linux package
  };
  for (const DriverCase &c : drivers) {
    SCOPED_TRACE(c.os);
    const auto driver = CardTypes::driverFor(akis, c.os);
    ASSERT_EQ(driver.has_value(), c.arch.has_value());
    if (!driver) continue;
    EXPECT_EQ(driver->os, c.os);
    EXPECT_EQ(driver->arch, c.arch);
    EXPECT_EQ(driver->bytes, c.bytes);
    // A SHA-256 value has 32 bytes, so 64 hexadecimal digits.
    EXPECT_EQ(driver->sha256.size(), 64u);
  }
  EXPECT_FALSE(CardTypes::driverFor(std::nullopt, "macOS"));
  EXPECT_EQ(CardTypes::driverForThisMachine(akis), CardTypes::driverFor(akis, CardTypes::kThisOs));

  struct Case {
    const char *name;
    std::optional<CardTypes::CardType> type;
    std::vector<std::string> libraries;
    bool installed;
  };
  // For an unknown card any library counts, since no name can be required of it. A known card
  // needs a matching file name, ignoring case: /opt/akis/lib/vendor.so fails because only its
  // folder matches.
  const Case cases[] = {
      {"unknown card, some driver", std::nullopt, {"/usr/lib/x/opensc-pkcs11.so"}, true},
      {"unknown card, no driver", std::nullopt, {}, false},
      {"known card, no driver", akis, {}, false},
      {"known card, only another vendor's driver", akis, {"/usr/local/lib/opensc-pkcs11.so"}, false},
      {"known card, its driver by name in any case", akis, {"/a/x.so", "/opt/Vendor/lib/LibAKISp11.so"}, true},
      {"known card, the name only in a folder", akis, {"/opt/akis/lib/vendor.so"}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(CardTypes::driverInstalled(c.type, c.libraries), c.installed) << c.name;
}

TEST(CardMonitor, ReaderStatesFromSlotStates) {
  const std::vector<std::uint8_t> atr = {0x3B, 0x9f, 0x01};
  struct Case {
    SlotState state;
    ReaderState expected;
  };
  // The same ATR goes in for each state, but only probing and validCard report it, with 9f written
  // as 9F. A mute card is present with an empty ATR and the last flag set; missing and empty slots
  // look alike.
  const Case cases[] = {
      {SlotState::missing, {"R", false, "", false}},        {SlotState::empty, {"R", false, "", false}},
      {SlotState::probing, {"R", true, "3B9F01", false}},   {SlotState::muteCard, {"R", true, "", true}},
      {SlotState::validCard, {"R", true, "3B9F01", false}},
  };
  for (const Case &c : cases) EXPECT_EQ(CardMonitor::readerState("R", c.state, atr), c.expected);
}

TEST(CardMonitor, RowsDescribeCardAndDriver) {
  // This library does not belong to the known card, so driver_installed is false for that reader
  // and true for the three readers without a recognised type.
  const std::vector<std::string> opensc = {"/usr/local/lib/opensc-pkcs11.so"};
  const std::vector<ReaderState> readers = {
      {"Known", true, kInfAtr, false},
      {"Mute", true, "", true},
      {"Empty", false, "", false},
      {"Unknown", true, "3B951381", false},
  };
  const boost::json::array rows = CardMonitor::rows(readers, opensc);
  ASSERT_EQ(rows.size(), 4u);
  // A recognised card names its driver package only where one exists for this platform: none on Linux.
  object known{{"reader", "Known"},         {"card_present", true}, {"atr", kInfAtr}, {"card_type", "AKİS 2.2.8 (INF)"},
               {"driver_installed", false}, {"card_state", "ok"}};
  if (const auto driver = CardTypes::driverFor(CardTypes::find(kInfAtr), CardTypes::kThisOs)) {
    known["driver"] = driver->name;
    known["driver_url"] = driver->url;
    known["driver_sha256"] = driver->sha256;
  }
  EXPECT_EQ(rows[0], known);
#if defined(__linux__)
  EXPECT_FALSE(rows[0].as_object().contains("driver_url")) << "no macOS package offered on Linux";
#endif
  EXPECT_EQ(rows[1], (object{{"reader", "Mute"},
                             {"card_present", true},
                             {"atr", ""},
                             {"card_type", nullptr},
                             {"driver_installed", true},
                             {"card_state", "mute"}}));
  EXPECT_EQ(rows[2], (object{{"reader", "Empty"},
                             {"card_present", false},
                             {"atr", ""},
                             {"card_type", nullptr},
                             {"driver_installed", true},
                             {"card_state", "absent"}}));
  // The only row here with provider_hint_url: the card gave an ATR that is not recognised. The
  // mute and empty readers have no type either, but get no hint.
  EXPECT_EQ(rows[3], (object{{"reader", "Unknown"},
                             {"card_present", true},
                             {"atr", "3B951381"},
                             {"card_type", nullptr},
                             {"driver_installed", true},
                             {"card_state", "ok"},
                             {"provider_hint_url", CardTypesConfig::kProviderListUrl}}));
  EXPECT_EQ(CardMonitor::rows({{"Empty", false, "", false}}, {})[0].at("driver_installed"), false);
}

TEST(CardMonitor, SnapshotWithoutTheSmartCardServiceIsEmptyAtOnce) {
  // Point the PC/SC client at a socket nobody listens on, whatever runs on this machine.
  TempDir folder;
  // The path lies in a temporary folder with no such socket, and the 1 replaces a value already
  // set.
  setenv("PCSCLITE_CSOCK_NAME", (folder / "pcscd.comm").c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT, so a failure still reaches unsetenv and the variable does not leak into
  // later tests.
  EXPECT_TRUE(CardMonitor::snapshot().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  unsetenv("PCSCLITE_CSOCK_NAME");
}

} // namespace
