// The web form of the device report with SoftHSM2 tokens (exposed through p11-kit) as the cards, held
// against what openssl reads from the same certificates.

#include "host/device_report.h"

#include "card/card_selection.h"
#include "card/pkcs11.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "e2e/openssl_fields.h"
#include "support/pki_fixture.h"
#include "support/softhsm_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace json = boost::json;

// openssl prints a fingerprint as "AB:CD:EF", while the report writes "ABCDEF".
std::string withoutColons(std::string text) {
  std::erase(text, ':');
  return text;
}

// Gives each test one driver to find, the p11-kit client module, which reaches the tokens of
// whatever P11KitServer the test starts. The driver is loaded for the whole process, so tests and
// cases have to unload it between servers.
class WebDevices : public testing::Test {
protected:
  static void SetUpTestSuite() {
    TestPKI::shared();
    SoftHsmStore::shared();
  }
  void SetUp() override {
    Pkcs11::setSearchTables(Pkcs11::SearchTables{}); // only the driver named below is a candidate
    setenv(Pkcs11::kLibraryVariable, P11KitServer::clientModulePath().c_str(), 1);
  }
  // A failed ASSERT leaves a test before its own unloadDriver() call, so the driver is dropped
  // here as well and the next test starts without it.
  void TearDown() override {
    unloadDriver();
    unsetenv(Pkcs11::kLibraryVariable);
  }
  // The driver goes before the p11-kit server it talks to.
  static void unloadDriver() {
    std::lock_guard guard(Pkcs11::lock());
    Pkcs11::unload();
  }
  // A choice is stored as the token's serial number, not its label. An empty label just removes
  // the stored choice, so none is carried over from an earlier case.
  static void chooseCard(const std::string &label) {
    std::error_code ignored;
    std::filesystem::remove(CardSelection::file(), ignored);
    if (!label.empty()) writeFile(CardSelection::file(), SoftHsmStore::shared().serial(label));
  }

  SoftHsmCopy tokens_;
  TempDir dir_;
};

TEST_F(WebDevices, TheCardInUseWithItsCertificateDescribed) {
  struct Case {
    const char *name;
    std::vector<std::string> labels;
    std::string choice;
    const char *certificate, *keyType, *fullName, *givenName, *surname, *idNumber;
    int keySize;
  } cases[] = {
      {"one RSA card",
       {"Signer RSA"},
       "",
       "signer-rsa",
       "RSA",
       "Ayşe Yılmaz Test RSA",
       "Ayşe Yılmaz Test",
       "RSA",
       "TCKTR-11111111110",
       2048},
      {"the chosen one of two cards",
       {"Signer RSA", "Signer EC"},
       "Signer EC",
       "signer-ec",
       "EC",
       "Mehmet Test EC",
       "Mehmet Test",
       "EC",
       "TCKTR-22222222220",
       256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new server per case, offering just the tokens of that case. With one token no choice is
    // needed; with two, the stored serial number decides.
    P11KitServer server(c.labels);
    chooseCard(c.choice);
    const json::array devices = DeviceReport::devices();
    ASSERT_EQ(devices.size(), 1u);
    const json::object &device = devices[0].as_object();
    // boost::json objects keep the order of insertion, so this comparison checks the order of the
    // members as well as their names.
    std::vector<std::string> keys;
    for (const auto &member : device) keys.emplace_back(member.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "type", "model", "slot", "library", "hasCertificate", "serialNumber",
                                        "reader", "certificate", "supportedHashAlgorithms", "defaultHashAlgorithm"}));
    // Without a choice the single token offered is the one expected.
    const std::string label = c.choice.empty() ? c.labels[0] : c.choice;
    EXPECT_EQ(device.at("name").as_string(), label);
    EXPECT_EQ(device.at("type"), "PKCS#11");
    EXPECT_EQ(device.at("model"), "SoftHSM v2");
    // Slot 0 is expected in both cases, even though "Signer EC" is the second label given to the
    // server.
    EXPECT_EQ(device.at("slot"), 0);
    EXPECT_EQ(device.at("library").as_string(), P11KitServer::clientModulePath());
    EXPECT_EQ(device.at("hasCertificate"), true);
    EXPECT_EQ(device.at("serialNumber").as_string(), SoftHsmStore::shared().serial(label));
    EXPECT_FALSE(device.at("reader").as_string().empty());
    EXPECT_EQ(device.at("supportedHashAlgorithms"), json::array{"SHA-256"});
    EXPECT_EQ(device.at("defaultHashAlgorithm"), "SHA-256");

    const json::object &certificate = device.at("certificate").as_object();
    auto openssl = opensslFields(TestPKI::shared().file(std::string(c.certificate) + ".pem"), dir_ / "x509.txt");
    EXPECT_EQ(certificate.at("thumbprint").as_string(), withoutColons(openssl["sha1 Fingerprint"]));
    EXPECT_EQ(certificate.at("rawData").as_string(), base64Encode(TestPKI::shared().der(c.certificate)));
    // openssl gives whole seconds, the report has milliseconds: position 19 is just behind the
    // seconds, so 2024-01-01T00:00:00Z would become 2024-01-01T00:00:00.000Z.
    EXPECT_EQ(certificate.at("validFrom").as_string(),
              isoFromOpenssl(openssl["notBefore"]).insert(19, ".000")); // after "yyyy-MM-ddTHH:mm:ss"
    EXPECT_EQ(certificate.at("validTo").as_string(), isoFromOpenssl(openssl["notAfter"]).insert(19, ".000"));
    EXPECT_EQ(certificate.at("keyType"), c.keyType);
    EXPECT_EQ(certificate.at("keySize"), c.keySize);
    EXPECT_EQ(certificate.at("fullName"), c.fullName);
    // The cut is at the last space: "Ayşe Yılmaz Test RSA" gives "Ayşe Yılmaz Test" here and "RSA"
    // as the surname.
    EXPECT_EQ(certificate.at("givenName"), c.givenName) << "no given-name attribute: the common name is cut";
    EXPECT_EQ(certificate.at("surname"), c.surname);
    EXPECT_EQ(certificate.at("turkishIdNumber"), c.idNumber);

    // Given no list function, response() looks up the devices itself and must arrive at the same
    // array. The readers passed in are empty, so no mute card can supply a reason.
    const json::object reply = DeviceReport::response({});
    EXPECT_EQ(reply.at("devices"), devices);
    EXPECT_FALSE(reply.contains("reason"));
    // The server ends with this round of the loop, so the driver has to be unloaded before the
    // closing brace.
    unloadDriver();
  }
}

TEST_F(WebDevices, TwoCardsWithoutAChoiceAreTheReasonOfAnEmptyList) {
  P11KitServer server({"Signer RSA", "Signer EC"});
  chooseCard("");
  // The error is caught by hand because its code and message are compared with the reply below.
  try {
    DeviceReport::devices();
    ADD_FAILURE() << "two cards without a choice list nothing";
  } catch (const CardError &error) {
    EXPECT_EQ(error.code(), "CARD_SELECTION_REQUIRED");
    // The second lookup fails in the same way, but response() turns the error into a successful
    // reply with an empty list and a reason.
    const json::object reply = DeviceReport::response({});
    EXPECT_EQ(reply.at("success"), true);
    EXPECT_EQ(reply.at("devices"), json::array{});
    EXPECT_EQ(reply.at("reason"), "CARD_SELECTION_REQUIRED");
    EXPECT_EQ(reply.at("reason_text").as_string(), error.message());
  }
}

} // namespace
