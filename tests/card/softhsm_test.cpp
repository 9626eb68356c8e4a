/*
 * Runs the same Pkcs11 operations against real SoftHSM2 tokens, and checks the signatures
 * independently with OpenSSL. The fixture points the library variable at the SoftHSM module and
 * gives each test its own copy of the token store, while certificates and serials are looked up in
 * the shared store. Two tests put a p11-kit server in between, which limits the visible tokens and
 * can be stopped to imitate a vanished one. The variable and any server must be in place before
 * the first operation, since that is when the driver gets loaded.
 */
#include "card_test_support.h"

#include "common/digest.h"
#include "common/localized.h"
#include "support/softhsm_fixture.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>

namespace {

// Verifies a token's signature over a SHA-256 digest with the certificate's public key. ECDSA
// signatures come from PKCS #11 as r||s and are DER-encoded first.
bool verifies(const Bytes &certificate, const Bytes &hash, const Bytes &signature, bool ec) {
  // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a variable of its
  // own.
  const unsigned char *cursor = certificate.data();
  std::unique_ptr<X509, decltype(&X509_free)> x509(d2i_X509(nullptr, &cursor, static_cast<long>(certificate.size())),
                                                   X509_free);
  // X509_get_pubkey hands out a reference that the caller must free, separately from the
  // certificate.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(x509.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
  EVP_PKEY_verify_init(context.get());
  // Only allowed after the init call. Naming SHA-256 makes the RSA check expect a DigestInfo for
  // that hash, so a signature over the bare hash would not verify.
  EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256());
  Bytes encoded = signature;
  if (ec) {
    // Both numbers have the same fixed width: in a 64-byte signature r is bytes 0 to 31 and s is
    // bytes 32 to 63.
    const std::size_t half = signature.size() / 2;
    ECDSA_SIG *sig = ECDSA_SIG_new();
    // The signature object takes ownership of both numbers, so freeing sig below frees them as
    // well.
    ECDSA_SIG_set0(sig, BN_bin2bn(signature.data(), static_cast<int>(half), nullptr),
                   BN_bin2bn(signature.data() + half, static_cast<int>(half), nullptr));
    // Starting from null makes i2d_ECDSA_SIG allocate the buffer itself, which is why it is
    // released with OPENSSL_free.
    unsigned char *der = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &der);
    encoded.assign(der, der + length);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
  } else {
    EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
  }
  // The result is 1 for a match, 0 for a mismatch and negative for an error; comparing with 1
  // keeps an error from counting as a valid signature.
  return EVP_PKEY_verify(context.get(), encoded.data(), encoded.size(), hash.data(), hash.size()) == 1;
}

class SoftHsm : public ::testing::Test {
protected:
  void SetUp() override {
    unloadDriver();
    // Empty tables leave the environment variable as the one source of a driver, whatever is
    // installed on the machine.
    Pkcs11::setSearchTables(Pkcs11::SearchTables{});
    setenv(Pkcs11::kLibraryVariable, SoftHsmStore::modulePath().c_str(), 1);
    chooseCard("");
    copy = std::make_unique<SoftHsmCopy>();
  }
  void TearDown() override {
    unloadDriver(); // before the server and the store copy go
    server.reset();
    copy.reset();
    unsetenv(Pkcs11::kLibraryVariable);
    chooseCard("");
  }

  const SoftHsmStore &store = SoftHsmStore::shared();
  std::unique_ptr<SoftHsmCopy> copy;
  // Set only by the p11-kit tests; in the others it stays null and resetting it does nothing.
  std::unique_ptr<P11KitServer> server;
  const Bytes hash = sha256(asBytes("document"));
};

TEST_F(SoftHsm, SignaturesVerifyWithTheTokensNonRepudiationCertificate) {
  struct Case {
    const char *label, *pin, *stem;
    bool ec;
    int bits;
  };
  for (const Case &c :
       {Case{"Signer RSA", "1234", "signer-rsa", false, 2048}, Case{"Signer EC", "5678", "signer-ec", true, 256}}) {
    SCOPED_TRACE(c.label);
    // The store holds several tokens, so without a choice the calls below would fail with
    // CARD_SELECTION_REQUIRED.
    chooseCard(store.serial(c.label));
    const CardCertificate certificate = Pkcs11::certificate();
    EXPECT_EQ(certificate.der(), store.certificate(c.stem)); // not the authentication certificate
    EXPECT_TRUE(certificate.hasNonRepudiation());
    EXPECT_EQ(certificate.isEC(), c.ec);
    EXPECT_EQ(certificate.keySizeBits(), c.bits);
    EXPECT_EQ(certificate.issuerName(), "Test Issuing CA");

    const Bytes signature = Pkcs11::signHash(hash, Pin(c.pin));
    EXPECT_TRUE(verifies(store.certificate(c.stem), hash, signature, c.ec));
    if (c.ec) {
      // Two 32-byte numbers for a 256-bit key, which shows that the signature comes back raw and
      // not DER-encoded.
      EXPECT_EQ(signature.size(), 64u);
    }
  }
}

TEST_F(SoftHsm, WrongPinAndExpiredCertificateAreCardErrors) {
  chooseCard(store.serial("Signer RSA"));
  const auto wrongPin = errorOf([&] { Pkcs11::signHash(hash, Pin("0000")); });
  ASSERT_TRUE(wrongPin);
  EXPECT_EQ(wrongPin->code(), "PIN_INCORRECT");
  EXPECT_TRUE(wrongPin->isPinError());
  // SoftHSM2 sets the count-low flag after a failed login and never the final-try flag.
  EXPECT_EQ(wrongPin->details(), (CardError::Details{{"son_deneme", false}, {"az_deneme", true}}));
  // The right PIN works straight after the wrong one, so the failed login leaves nothing behind
  // that blocks the next.
  EXPECT_FALSE(Pkcs11::signHash(hash, Pin("1234")).empty());

  chooseCard(store.serial("Expired"));
  const auto expired = errorOf([&] { Pkcs11::signHash(hash, Pin("1234")); });
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->code(), "CERT_EXPIRED");
  EXPECT_TRUE(expired->isPinError());
}

TEST_F(SoftHsm, SeveralTokensNeedACardChoice) {
  const auto pending = errorOf([&] { Pkcs11::signHash(hash, Pin("1234")); });
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->code(), "CARD_SELECTION_REQUIRED");
  // diagnose reports the pending choice as a value in its result, where signHash throws it.
  const boost::json::object diagnosis = Pkcs11::diagnose();
  EXPECT_EQ(diagnosis.at("active_error"), "CARD_SELECTION_REQUIRED");
  EXPECT_EQ(diagnosis.at("library_manufacturer"), "SoftHSM");
  EXPECT_EQ(diagnosis.at("library_version"), "2.6");

  chooseCard(store.serial("Signer EC"));
  const std::vector<Pkcs11::CardInfo> cards = Pkcs11::cards();
  int inUse = 0;
  for (const Pkcs11::CardInfo &card : cards) {
    // Adds 1 for each card marked as in use, so that the final check can demand exactly one. Cards
    // are identified by serial because their order is not relied on.
    inUse += card.inUse;
    if (card.serial == store.serial("Signer RSA")) {
      EXPECT_EQ(card.label, "Signer RSA");
      EXPECT_EQ(card.model, "SoftHSM v2");
      EXPECT_EQ(card.certificateOwner, "Ayşe Yılmaz Test RSA");
      EXPECT_EQ(card.certificateIssuer, "Test Issuing CA");
      EXPECT_EQ(card.minPinLength, 4u);
      EXPECT_EQ(card.maxPinLength, 255u);
    }
    if (card.serial == store.serial("Signer EC")) {
      EXPECT_TRUE(card.inUse);
    }
  }
  EXPECT_EQ(cards.size(), 4u); // three tokens and SoftHSM2's uninitialised one
  EXPECT_EQ(inUse, 1);
}

TEST_F(SoftHsm, ExactTokenSetThroughP11KitNeedsNoChoice) {
  // The server offers this one token, so neither the store's other tokens nor the uninitialised
  // one appear, and the card counts as in use without having been chosen.
  server = std::make_unique<P11KitServer>(std::vector<std::string>{"Signer RSA"});
  setenv(Pkcs11::kLibraryVariable, P11KitServer::clientModulePath().c_str(), 1);
  const std::vector<Pkcs11::CardInfo> cards = Pkcs11::cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].serial, store.serial("Signer RSA"));
  EXPECT_TRUE(cards[0].inUse);
  EXPECT_TRUE(verifies(store.certificate("signer-rsa"), hash, Pkcs11::signHash(hash, Pin("1234")), false));
}

TEST_F(SoftHsm, VanishedTokenUnloadsTheDriverAndTheNextOperationLoadsAgain) {
  server = std::make_unique<P11KitServer>(std::vector<std::string>{"Signer RSA"});
  setenv(Pkcs11::kLibraryVariable, P11KitServer::clientModulePath().c_str(), 1);
  EXPECT_EQ(Pkcs11::certificate().der(), store.certificate("signer-rsa"));

  server.reset(); // the client now answers CKR_DEVICE_ERROR for everything
  const auto gone = errorOf([] { Pkcs11::certificate(); });
  ASSERT_TRUE(gone);
  // A driver that only returns device errors is reported like a reader without a card.
  EXPECT_EQ(gone->code(), "NO_TOKEN");

  server = std::make_unique<P11KitServer>(std::vector<std::string>{"Signer RSA"});
  // Succeeds only through a fresh load, because the old client would keep returning errors even
  // with a new server running.
  EXPECT_EQ(Pkcs11::certificate().der(), store.certificate("signer-rsa"));
}

} // namespace
