// The device report end to end: the built host over native messaging, SoftHSM2 tokens exposed one set at
// a time through p11-kit, and a private pcscd with virtual readers and cards for the reader rows.

#include "host_session.h"
#include "openssl_fields.h"
#include "private_pcsc.h"

#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::system_clock;

constexpr const char *kAkisAtr = "3B9F978131FE4580655443D2210831C073F6218081055B"; // first entry of the card table
// The space is not part of the value a reply shows: FollowCardsInsertedAndRemoved expects the same
// digits without it.
constexpr const char *kUnknownAtr = "3B9513810180 73FF01000B";                     // no card of the table
constexpr auto kReaderChangeLimit = std::chrono::seconds(15);                      // pcscd polls vpcd about every 0.4 s
constexpr long long kSecondsPerDay = 86'400;

// Boost.JSON objects iterate in insertion order, so comparing this list with an expected one
// checks the order of the members too, and catches a member that is missing or added.
std::vector<std::string> keysOf(const json::object &object) {
  std::vector<std::string> keys;
  for (const auto &member : object) keys.emplace_back(member.key());
  return keys;
}

// Whole days from `now` until an ISO date of the reply ("yyyy-MM-ddTHH:mm:ssZ"), rounded down.
long long daysUntil(const std::string &iso, Clock::time_point now) {
  int y = 0;
  unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Reading stops before the closing Z; the fields are then taken as UTC.
  std::sscanf(iso.c_str(), "%d-%u-%uT%u:%u:%u", &y, &mo, &d, &h, &mi, &s);
  using namespace std::chrono;
  const sys_seconds end = sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
  const long long ahead = duration_cast<seconds>(end - floor<seconds>(now)).count();
  // Integer division cuts toward zero, so negative spans are rounded by hand: 86,399 s ahead gives
  // 0 days, 1 s past gives -(1 + 86,399) / 86,400 = -1, and 86,401 s past gives -2. A certificate
  // that has just ended thus counts as negative at once.
  return ahead >= 0 ? ahead / kSecondsPerDay : -((-ahead + kSecondsPerDay - 1) / kSecondsPerDay);
}

class DeviceCommands : public testing::Test {
protected:
  // GoogleTest runs this before it builds the suite's first fixture, so the shared certificates
  // and token store are asked for before the members below are constructed.
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }

  // A host whose driver is p11-kit's client (the tokens a P11KitServer exposes) and whose PC/SC service
  // is at `pcscSocket`, or at a path where nothing listens.
  HostSession::Options host(const std::string &pcscSocket = "", const std::string &cardSerial = "") {
    HostSession::Options options;
    options.cardSerial = cardSerial;
    // The socket is named even when no readers are wanted. Left unset, the PC/SC library would
    // turn to the machine's own daemon, and real readers could appear in the rows.
    options.environment = {
        {"TESMER_PKCS11_LIB", P11KitServer::clientModulePath()},
        {"PCSCLITE_CSOCK_NAME", pcscSocket.empty() ? (dir_ / "no-pcscd.comm").string() : pcscSocket}};
    return options;
  }

  // A token without any object, in this test's copy of the store.
  void addEmptyToken(const std::string &label) {
    // --free takes an uninitialised slot, so the tokens already in the copy keep theirs. Nothing
    // is written into the new token, which is why the tests expect NO_CERT for it.
    ASSERT_EQ(runProgram({"/usr/bin/softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", "12345678",
                          "--pin", "1234"},
                         dir_ / "softhsm2-util.log"),
              0)
        << readFile(dir_ / "softhsm2-util.log");
  }

  // GoogleTest builds a new fixture for each test, so a token added in one test is not there in
  // the next.
  SoftHsmCopy tokens_;
  TempDir dir_;
};

TEST_F(DeviceCommands, OneCardIsListedWithItsCertificateAndNoReaderIsANormalAnswer) {
  struct Case {
    const char *label;
    const char *certificate;
    const char *subject;
    const char *key;
    bool inDate;
  } cases[] = {
      {"Signer RSA", "signer-rsa", "CN=Ayşe Yılmaz Test RSA, SERIALNUMBER=TCKTR-11111111110, C=TR", "RSA 2048", true},
      {"Signer EC", "signer-ec", "CN=Mehmet Test EC, SERIALNUMBER=TCKTR-22222222220, C=TR", "EC P-256", true},
      {"Expired", "expired", "CN=Expired Test, C=TR", "RSA 2048", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the session, so the token is offered before the host starts looking, and
    // withdrawn only after the session has been destroyed. With one label exposed, the host needs
    // no card choice.
    P11KitServer server({c.label});
    HostSession session(host());
    // The host counts days_left at some moment during the exchange. The two clock readings enclose
    // that moment, so the test holds even if a day boundary passes in between.
    const Clock::time_point before = Clock::now();
    const json::object reply = session.exchange({{"cmd", "devices"}});
    const Clock::time_point after = Clock::now();
    EXPECT_EQ(keysOf(reply), (std::vector<std::string>{"ok", "devices", "count", "readers"})) << reply;
    EXPECT_EQ(reply.at("ok"), true);
    EXPECT_EQ(reply.at("count"), 1);
    EXPECT_EQ(reply.at("readers"), json::array{});
    ASSERT_EQ(reply.at("devices").as_array().size(), 1u);
    const json::object &device = reply.at("devices").as_array()[0].as_object();
    EXPECT_EQ(keysOf(device), (std::vector<std::string>{"index", "subject", "issuer", "serial", "not_before",
                                                        "not_after", "in_date", "days_left", "key"}));

    // The expected serial and dates come from openssl's reading of the same certificate file, not
    // from the host's own parser.
    auto openssl = opensslFields(TestPKI::shared().file(std::string(c.certificate) + ".pem"), dir_ / "x509.txt");
    EXPECT_EQ(device.at("index"), 0);
    EXPECT_EQ(device.at("subject"), c.subject);
    EXPECT_EQ(device.at("issuer"), "CN=Test Issuing CA, O=Test PKI, C=TR");
    // A DER integer is signed, so a serial whose top bit is set carries a leading zero byte, which
    // the reply shows and openssl's text lacks: "8F01" becomes "008F01", "7A01" stays. Comparing
    // with "8" looks at the first digit, as A to F sort after the decimal digits.
    EXPECT_EQ(device.at("serial").as_string(), (openssl["serial"] >= "8" ? "00" : "") + openssl["serial"]);
    EXPECT_EQ(device.at("not_before").as_string(), isoFromOpenssl(openssl["notBefore"]));
    const std::string notAfter = isoFromOpenssl(openssl["notAfter"]);
    EXPECT_EQ(device.at("not_after").as_string(), notAfter);
    EXPECT_EQ(device.at("in_date"), c.inDate);
    const long long daysLeft = device.at("days_left").as_int64();
    // The number of days left can only fall as time passes, so the reading before the exchange
    // gives the upper limit and the one after it the lower.
    EXPECT_LE(daysLeft, daysUntil(notAfter, before));
    EXPECT_GE(daysLeft, daysUntil(notAfter, after));
    EXPECT_EQ(daysLeft < 0, !c.inDate);
    EXPECT_EQ(device.at("key"), c.key);
  }
}

TEST_F(DeviceCommands, WithoutACertificateTheListIsEmptyWithAReason) {
  addEmptyToken("Empty");
  struct Case {
    const char *name;
    std::vector<std::string> labels;
    std::string choice; // label of the chosen card, if any
    const char *reason; // null: the list has the card
  } cases[] = {
      {"two cards and no choice", {"Signer RSA", "Signer EC"}, "", "CARD_SELECTION_REQUIRED"},
      {"two cards, one chosen", {"Signer RSA", "Signer EC"}, "Signer EC", nullptr},
      {"a card without a certificate", {"Empty"}, "", "NO_CERT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The labels decide which tokens of the store the host can see. Two visible tokens without a
    // chosen serial are refused rather than one being picked; naming a serial narrows the list to
    // that card.
    P11KitServer server(c.labels);
    // The empty token is not in the store's list of serials; the card choice names one that is.
    HostSession session(host("", c.choice.empty() ? "" : SoftHsmStore::shared().serial(c.choice)));
    const json::object reply = session.exchange({{"cmd", "devices"}});
    EXPECT_EQ(reply.at("ok"), true) << reply;
    // The chosen card is listed, so there is no reason to check and the rest of the loop body does
    // not apply.
    if (!c.reason) {
      EXPECT_EQ(reply.at("count"), 1) << reply;
      EXPECT_FALSE(reply.contains("reason"));
      continue;
    }
    EXPECT_EQ(reply.at("count"), 0);
    EXPECT_EQ(reply.at("devices"), json::array{});
    EXPECT_EQ(reply.at("reason"), c.reason);
    EXPECT_FALSE(reply.at("reason_text").as_string().empty());
    EXPECT_NE(reply.at("reason_text"), reply.at("reason")) << "a text for a person, not the code";
  }
}

TEST_F(DeviceCommands, WithoutAnyTokenTheReasonIsTheDriverSearchsOwn) {
  // No token at all: the named driver does not exist and no other driver found on this machine has a
  // card; which of NO_DRIVER or NO_TOKEN depends on the drivers installed, and both answers agree on it.
  HostSession::Options options = host();
  options.environment["TESMER_PKCS11_LIB"] = (dir_ / "missing-driver.so").string();
  HostSession session(options);
  const json::object devices = session.exchange({{"cmd", "devices"}});
  const json::object diagnose = session.exchange({{"cmd", "diagnose"}});
  // Finding no driver or token is an answer and not a failed command: ok stays true and the cause
  // travels in the reason.
  EXPECT_EQ(devices.at("ok"), true) << devices;
  EXPECT_EQ(devices.at("count"), 0);
  EXPECT_EQ(devices.at("readers"), json::array{});
  // nullptr compares equal to a JSON null, and at() throws when the member is missing, so the
  // reply must carry the key with a null value.
  EXPECT_EQ(diagnose.at("library"), nullptr) << diagnose;
  EXPECT_EQ(devices.at("reason"), diagnose.at("library_error_code"));
  EXPECT_EQ(devices.at("reason_text"), diagnose.at("library_error"));
  EXPECT_EQ(diagnose.at("certificates"), json::array{});
  EXPECT_EQ(diagnose.at("tokens"), json::array{});
}

TEST_F(DeviceCommands, DiagnoseAddsTheHostThePlatformAndTheCertificate) {
  P11KitServer server({"Signer RSA"});
  HostSession session(host());
  const json::object reply = session.exchange({{"cmd", "diagnose"}});
  EXPECT_EQ(reply.at("ok"), true) << reply;
  EXPECT_EQ(reply.at("version"), VELMORA_VERSION);
  EXPECT_EQ(reply.at("platform"), "linux");
  EXPECT_NE(reply.at("os").as_string().find("Linux"), json::string::npos) << reply.at("os");
  EXPECT_FALSE(reply.at("arch").as_string().empty());
  EXPECT_EQ(reply.at("log").as_string(), session.journalFile().string());
  EXPECT_EQ(reply.at("readers"), json::array{});
  EXPECT_EQ(reply.at("library").as_string(), P11KitServer::clientModulePath()) << "the driver diagnosis is kept";
  EXPECT_EQ(reply.at("tokens").as_array().size(), 1u);

  ASSERT_EQ(reply.at("certificates").as_array().size(), 1u);
  const json::object &certificate = reply.at("certificates").as_array()[0].as_object();
  auto openssl = opensslFields(TestPKI::shared().file("signer-rsa.pem"), dir_ / "x509.txt");
  const std::string notAfter = isoFromOpenssl(openssl["notAfter"]);
  // This row differs from the one `devices` gives: it has no index, not_before or in_date, and
  // adds signature_algorithm. A change to one shape does not carry over to the other test.
  EXPECT_EQ(keysOf(certificate), (std::vector<std::string>{"subject", "issuer", "serial", "key", "signature_algorithm",
                                                           "not_after", "days_left"}));
  EXPECT_EQ(certificate.at("subject"), "CN=Ayşe Yılmaz Test RSA, SERIALNUMBER=TCKTR-11111111110, C=TR");
  EXPECT_EQ(certificate.at("issuer"), "CN=Test Issuing CA, O=Test PKI, C=TR");
  EXPECT_EQ(certificate.at("key"), "RSA 2048");
  EXPECT_EQ(certificate.at("signature_algorithm"), "sha256RSA");
  EXPECT_EQ(certificate.at("not_after").as_string(), notAfter);
  EXPECT_GT(certificate.at("days_left").as_int64(), 0);

  // A second command in the same session shows that the journal gains one entry per command, in
  // the order they were sent. The trailing tab leaves the last field empty.
  session.exchange({{"cmd", "devices"}});
  EXPECT_EQ(journalEntries(session.journalFile()), (std::vector<std::string>{"diagnose\tok\t", "devices\tok\t"}));
}

// ---- Reader rows from a private pcscd ----

class ReaderRows : public DeviceCommands {
protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so the tests can use pcsc_
    // without checking it for null.
    if (const auto why = PrivatePcsc::unavailable()) GTEST_SKIP() << "no private PC/SC stack: " << *why;
    pcsc_ = std::make_unique<PrivatePcsc>();
  }

  // Asks `devices` until its reply satisfies `wanted` (pcscd notices cards by polling); the last reply.
  json::object devicesOnceReaders(HostSession &session, const std::function<bool(const json::array &)> &wanted) {
    // The first question is asked without waiting, then again about every 100 ms until the rows
    // fit or the limit passes. On a timeout the check after the loop records a failure with the
    // daemon's log, and the last reply is still returned, so the caller goes on with rows that may
    // not fit.
    const auto deadline = std::chrono::steady_clock::now() + kReaderChangeLimit;
    json::object reply = session.exchange({{"cmd", "devices"}});
    while (!wanted(reply.at("readers").as_array()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      reply = session.exchange({{"cmd", "devices"}});
    }
    EXPECT_TRUE(wanted(reply.at("readers").as_array())) << reply << "\npcscd:\n" << pcsc_->log();
    return reply;
  }

  static std::function<bool(const json::array &)> firstReaderIs(const char *state) {
    // The size is tested first, so row 0 is not read while the list is still empty. The lambda
    // keeps only the pointer, so `state` must outlive it, as the string literals passed here do.
    return [state](const json::array &rows) { return rows.size() == 2 && rows[0].at("card_state") == state; };
  }

  // Created in SetUp once the stack is known to be available. The card programs are locals of the
  // test bodies, so they end before this member is destroyed.
  std::unique_ptr<PrivatePcsc> pcsc_;
};

TEST_F(ReaderRows, FollowCardsInsertedAndRemoved) {
  // The token reaches the host through p11-kit and not through a virtual reader, so the
  // certificate list and the reader rows vary independently in this test.
  P11KitServer server({"Signer RSA"});
  HostSession session(host(pcsc_->socket().string()));

  // Waits until both readers are reported and the first is empty, so the insertions below start
  // from a known state.
  const json::object empty = devicesOnceReaders(session, firstReaderIs("absent"));
  const json::array &readers = empty.at("readers").as_array();
  ASSERT_EQ(readers.size(), 2u);
  EXPECT_EQ(readers[0].at("reader"), PrivatePcsc::kFirstReader);
  EXPECT_EQ(readers[1].at("reader"), PrivatePcsc::kSecondReader);
  for (const json::value &row : readers) {
    EXPECT_EQ(keysOf(row.as_object()), (std::vector<std::string>{"reader", "card_present", "atr", "card_type",
                                                                 "driver_installed", "card_state"}));
    EXPECT_EQ(row.at("card_present"), false);
    EXPECT_EQ(row.at("atr"), "");
    EXPECT_EQ(row.at("card_type"), nullptr);
    EXPECT_EQ(row.at("driver_installed"), true) << "a candidate driver exists: the SoftHSM client";
  }
  EXPECT_EQ(empty.at("count"), 1) << "the token is listed whatever the readers show";

  {
    // The card stays in the reader while this program lives. Leaving the block ends it, which is
    // how the test removes a card.
    BackgroundProgram card = pcsc_->insert({.reader = 0, .atr = kAkisAtr});
    const json::object reply = devicesOnceReaders(session, firstReaderIs("ok"));
    const json::object &row = reply.at("readers").as_array()[0].as_object();
    EXPECT_EQ(row.at("card_present"), true);
    EXPECT_EQ(row.at("atr"), kAkisAtr);
    EXPECT_EQ(row.at("card_type"), "AKİS 2.2.8 (INF)");
    EXPECT_FALSE(row.contains("driver")) << "the card table has no package for this platform";
    EXPECT_EQ(row.at("driver_installed"), false) << "no candidate driver is the card's own";
    EXPECT_FALSE(row.contains("provider_hint_url"));
    // A card in the first reader must not change the row of the second.
    EXPECT_EQ(reply.at("readers").as_array()[1].at("card_state"), "absent");

    const json::object diagnose = session.exchange({{"cmd", "diagnose"}});
    EXPECT_EQ(diagnose.at("readers"), reply.at("readers")) << "diagnose shows the same rows";
  }
  // Without this wait, the next wait for "ok" could be met by the row of the card just removed.
  devicesOnceReaders(session, firstReaderIs("absent")); // removed

  {
    BackgroundProgram card = pcsc_->insert({.reader = 0, .atr = kUnknownAtr});
    const json::object reply = devicesOnceReaders(session, firstReaderIs("ok"));
    const json::object &row = reply.at("readers").as_array()[0].as_object();
    EXPECT_EQ(row.at("atr"), "3B951381018073FF01000B");
    EXPECT_EQ(row.at("card_type"), nullptr);
    // For a card the table does not know, a candidate driver is enough to report true, unlike the
    // known card above, which needs its own.
    EXPECT_EQ(row.at("driver_installed"), true);
    EXPECT_FALSE(row.at("provider_hint_url").as_string().empty()) << "an unknown card points to the providers";
  }
  devicesOnceReaders(session, firstReaderIs("absent"));

  // A mute card is present but yields no ATR, so the row has card_present true with an empty atr.
  // It is outside a block and stays inserted until the test ends.
  BackgroundProgram mute = pcsc_->insert({.reader = 0, .atr = "", .mute = true});
  const json::object reply = devicesOnceReaders(session, firstReaderIs("mute"));
  const json::object &row = reply.at("readers").as_array()[0].as_object();
  EXPECT_EQ(row.at("card_present"), true);
  EXPECT_EQ(row.at("atr"), "");
  EXPECT_FALSE(row.contains("provider_hint_url"));
  EXPECT_EQ(reply.at("count"), 1) << "a mute card beside a listed token is no reason";
  EXPECT_FALSE(reply.contains("reason"));
}

TEST_F(ReaderRows, AMuteCardIsTheReasonUnlessAHealthyCardIsPresent) {
  // The empty token gives the card layer an error of its own, NO_CERT. The test can then tell when
  // the mute card's reason replaces that error and when it does not.
  addEmptyToken("Empty");
  P11KitServer server({"Empty"});
  HostSession session(host(pcsc_->socket().string()));

  BackgroundProgram mute = pcsc_->insert({.reader = 0, .atr = "", .mute = true});
  const json::object alone = devicesOnceReaders(session, firstReaderIs("mute"));
  EXPECT_EQ(alone.at("count"), 0);
  EXPECT_EQ(alone.at("reason"), "CARD_MUTE") << "whatever the card layer's error";
  EXPECT_FALSE(alone.at("reason_text").as_string().empty());

  // Goes into the second reader while the mute card stays in the first. An ATR unknown to the card
  // table will do, since the row only has to reach "ok".
  BackgroundProgram healthy = pcsc_->insert({.reader = 1, .atr = kUnknownAtr});
  // firstReaderIs looks at row 0, which stays "mute" here, so this wait needs its own condition on
  // row 1.
  const json::object beside = devicesOnceReaders(
      session, [](const json::array &rows) { return rows.size() == 2 && rows[1].at("card_state") == "ok"; });
  EXPECT_EQ(beside.at("readers").as_array()[0].at("card_state"), "mute");
  EXPECT_EQ(beside.at("reason"), "NO_CERT") << "the error decides once a healthy card is present";
}

} // namespace
