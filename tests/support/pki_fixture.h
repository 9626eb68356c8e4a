#pragma once

#include "common/bytes.h"
#include "temp_dir.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The test PKI of tests/fixtures/mkpki.sh and the loopback server tests/fixtures/pkisrv.py that
// answers for it, once per test process. Each process gets its own copy in a temporary folder, so it
// may revoke certificates or change the CA's files freely; the copy comes from a template kept in the
// build folder (made in about 3 s, then copied in milliseconds by later processes).
//
//   const TestPKI &pki = TestPKI::shared();           // first call: ~3 s (RSA key generation)
//   X509Cert signer(pki.der("signer-rsa"));
//   ScopedEnvironment tsa("TESMER_TSA_URLS", pki.url("tsa"));
//
// What the PKI holds (stems of NAME.cer (DER), NAME.pem, NAME.key (PEM PKCS #8)):
//   root, issuing              Test Root CA -> Test Issuing CA (RSA)
//   signer-rsa, signer-ec      end-entity signers (RSA-2048, P-256), keyUsage nonRepudiation,
//                              AIA OCSP + caIssuers and a CRL distribution point on 127.0.0.1:port()
//   auth-rsa                   authentication certificate (no nonRepudiation)
//   revoked, expired           revoked in issuing.crl (serial 00 A1 B2); expired in 2021
//   ocsp, tsa                  OCSP responder and time-stamping certificates
// and chain.pem (issuing + root), chain.p7c (certs-only PKCS #7), issuing.crl / root.crl (DER),
// ca.cnf and tsa.cnf for `openssl ca` / `openssl ts`.
//
// The server runs on 127.0.0.1:port(), the port baked into the certificates, from the first call of
// shared() until the process ends. Routes: GET /NAME.cer|.crl|.p7c|.pem, POST /ocsp, POST /tsa and the
// fault routes /tsa/mods, /tsa/reject, /tsa/imprint, /tsa/garbage, /status/CODE, /slow/SECONDS/ROUTE,
// /ocsp/unauthorized, /endless (a body without end), /redirect/SCHEME/ROUTE
// (see pkisrv.py). Every request is logged and can be read back with requests().
//
// The server is the fixture's child process and ends with the thread that first called shared();
// call it from the test's main thread. The fixture is not thread-safe: tests that run in threads
// prepare it before they start them.
class TestPKI {
public:
  // One request as the server saw it.
  struct Request {
    std::string method;
    std::string path;
    std::string contentType; // empty when the header was absent
    std::string accept;      // empty when the header was absent
    Bytes body;
  };

  // The process-wide PKI with its server running. Throws std::runtime_error when the fixture cannot
  // be made (missing openssl or python3).
  static TestPKI &shared();

  ~TestPKI();
  TestPKI(const TestPKI &) = delete;
  TestPKI &operator=(const TestPKI &) = delete;

  // The folder holding the PKI's files.
  const std::filesystem::path &dir() const { return folder_.path(); }
  std::filesystem::path file(std::string_view name) const { return folder_.path() / std::string(name); }

  // The server's loopback port, baked into the certificates' addresses.
  std::uint16_t port() const { return port_; }

  // "http://127.0.0.1:PORT/" followed by `path` (without a leading slash).
  std::string url(std::string_view path = "") const;

  // The DER certificate STEM.cer, or any other file's bytes by its full name.
  Bytes der(std::string_view stem) const;
  Bytes bytes(std::string_view name) const;

  // Stops the server (its port then refuses connections) and starts it again on the same port.
  void stopServer();
  void startServer();
  bool serverRunning() const { return server_ > 0; }

  // The requests logged since the last clearRequests(), in order.
  std::vector<Request> requests() const;
  void clearRequests();

private:
  TestPKI();
  bool startFromTemplate();
  void makeFresh(const std::filesystem::path &target);
  void launchServer(std::uint16_t port);

  TempDir folder_{"velmora-pki-"};
  std::filesystem::path servedDir_ = folder_.path();
  std::filesystem::path log_;
  std::uint16_t port_ = 0;
  pid_t server_ = -1;
  int slotLock_ = -1;
};

// Sets an environment variable for the guard's lifetime and restores the earlier value (or its
// absence) afterwards. For the product's address overrides such as TESMER_TSA_URLS.
class ScopedEnvironment {
public:
  ScopedEnvironment(std::string name, const std::string &value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Runs a program to its end with standard input closed and standard output and error appended to
// `log`; returns its exit status (128 + signal number when a signal ended it). For openssl and the
// fixture scripts.
int runProgram(const std::vector<std::string> &arguments, const std::filesystem::path &log);
