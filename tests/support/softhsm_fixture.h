#pragma once

#include "common/bytes.h"
#include "temp_dir.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// SoftHSM2 token stores made from the test PKI (TestPKI, pki_fixture.h) with tests/fixtures/mktokens.sh,
// built once per test process (first call ~5 s, most of it the PKI), and private copies of them for each
// test. Call shared() from the test's main thread (it starts the PKI's fixture server).
//
//   const SoftHsmStore &store = SoftHsmStore::shared();
//   SoftHsmCopy copy;                        // SOFTHSM2_CONF points at a fresh copy while it lives
//   setenv("TESMER_PKCS11_LIB", SoftHsmStore::modulePath().c_str(), 1);
//   writeFile(selectionFile, store.serial("Signer RSA"));
//
// Tokens (SO PIN 12345678):
//   "Signer RSA" PIN 1234: signer-rsa (nonRepudiation) certificate and key, CKA_ID 01;
//                          auth-rsa (no nonRepudiation) certificate and key, CKA_ID 02
//   "Signer EC"  PIN 5678: signer-ec certificate and P-256 key, CKA_ID 01
//   "Expired"    PIN 1234: expired certificate and key, CKA_ID 01
// SoftHSM2 also always shows one uninitialised token with an empty serial, so a store never looks like
// a single card; write the card choice, or expose exact token sets with P11KitServer. SoftHSM2 never
// locks a PIN and never sets the final-try flag.
class SoftHsmStore {
public:
  static const SoftHsmStore &shared();
  ~SoftHsmStore();
  SoftHsmStore(const SoftHsmStore &) = delete;
  SoftHsmStore &operator=(const SoftHsmStore &) = delete;

  // The SoftHSM2 PKCS #11 module.
  static std::string modulePath();

  const std::filesystem::path &dir() const { return folder_.path(); }
  // The DER certificate STEM.cer of the test PKI.
  Bytes certificate(std::string_view stem) const;
  // The serial number of the token with this label.
  std::string serial(std::string_view label) const;

private:
  SoftHsmStore();
  TempDir folder_{"velmora-softhsm-"};
  std::map<std::string, std::string, std::less<>> serials_;
};

// A private copy of the shared store. While it lives, SOFTHSM2_CONF names the copy's configuration;
// the earlier value comes back afterwards.
class SoftHsmCopy {
public:
  SoftHsmCopy();
  ~SoftHsmCopy();
  SoftHsmCopy(const SoftHsmCopy &) = delete;
  SoftHsmCopy &operator=(const SoftHsmCopy &) = delete;

  std::filesystem::path conf() const { return folder_ / "softhsm2.conf"; }

private:
  TempDir folder_{"velmora-softhsm-copy-"};
  std::optional<std::string> previous_;
};

// `p11-kit server` exposing exactly the given tokens of the store that SOFTHSM2_CONF names. While it
// lives, P11_KIT_SERVER_ADDRESS points the client module (clientModulePath()) at it. Unload every
// driver that uses the client before the server goes away; the destructor ends the server and the
// children it forked for its clients.
class P11KitServer {
public:
  explicit P11KitServer(const std::vector<std::string> &labels);
  ~P11KitServer();
  P11KitServer(const P11KitServer &) = delete;
  P11KitServer &operator=(const P11KitServer &) = delete;

  static std::string clientModulePath();

private:
  TempDir folder_{"velmora-p11kit-"};
  pid_t server_ = -1;
};
