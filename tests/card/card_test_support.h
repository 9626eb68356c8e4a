#pragma once

#include "card/pkcs11.h"
#include "common/bytes.h"
#include "fake_pkcs11/fake_pkcs11.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Paths of the modules built with the tests.
std::string fakeModulePath();
std::string notPkcs11ModulePath();
std::string missingDependencyModulePath();

// The fake module's shared state; the module stays open for the whole test run.
FakeModule &fakeModule();

// Closes the loaded driver, as the card layer does after a failure.
void unloadDriver();

// The CardError `operation` throws, or nothing when it succeeds.
std::optional<CardError> errorOf(const std::function<void()> &operation);

// Records `serial` as the user's card choice; an empty text removes the choice.
void chooseCard(const std::string &serial);

// A self-signed certificate for token objects.
struct CertificateOptions {
  std::string commonName = "Test Owner";
  std::string issuerCommonName = "Test Issuer";
  bool nonRepudiation = true;
  bool ec = false;
  std::chrono::seconds notAfterFromNow = std::chrono::hours(24 * 365);
};
Bytes makeCertificate(const CertificateOptions &options);

FakeObject certificateObject(Bytes der, std::optional<Bytes> id);
FakeObject keyObject(std::optional<Bytes> id, CK_KEY_TYPE type = CKK_RSA);

// Every test starts with no driver loaded, no card choice, nothing but `TESMER_PKCS11_LIB` to search
// and a fresh fake module that is that driver.
class CardLayerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  FakeModule &fake() { return fakeModule(); }
  // One token holding an RSA signing certificate and key with CKA_ID 01.
  FakeToken &addSigningToken(const std::string &serial = "0001");
};
