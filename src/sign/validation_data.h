#pragma once

#include "asn1/x509_cert.h"
#include "common/bytes.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Gathers long-term-validation material for signatures: the chain of each certificate involved and, for
// every certificate that is not a self-signed root, an OCSP response or else a CRL from its issuer.
// It collects, it does not validate: OCSP and CRL signatures, times and trust anchors are not examined.
// Nothing here throws; whatever could not be gathered, and every revocation found, becomes a localized
// text in missing(). One object serves one operation on one thread.
class ValidationData {
public:
  // The two network exchanges, replaceable so that tests and callers can run without the internet.
  // Either may throw; the text of what it throws (what()) is quoted in missing().
  struct Network {
    std::function<Bytes(const std::string &url)> download;                   // GET, the body
    std::function<Bytes(const std::string &url, const Bytes &request)> ocsp; // POST, the body

    // How long one exchange may take, connecting included.
    struct Timeouts {
      std::chrono::milliseconds download = std::chrono::seconds(20);
      std::chrono::milliseconds ocsp = std::chrono::seconds(15);
    };

    // The real exchanges over HTTP(S) with libcurl: a body of 200 only, at most 32 MiB
    // (SigningError "core_ltv_response_too_large" beyond), http and https addresses only (an address
    // that is not a URL is SigningError with the address as its message), redirects followed within
    // http and https. Other failures are URLError, or SigningError "core_cms_http_failed".
    static Network internet();
    static Network internet(Timeouts timeouts);
  };

  // The largest body internet() accepts, in MiB.
  static constexpr std::size_t kMaxResponseMiB = 32;

  // `pool` is where issuers are searched first; downloaded certificates are added to it.
  ValidationData(Network network, std::vector<X509Cert> pool);

  // Makes `certificates` known as issuers from now on, each once.
  void addToPool(const std::vector<X509Cert> &certificates);

  // Gathers chain and revocation material for `certificate`; `role` names it inside messages only.
  void collect(const X509Cert &certificate, std::string_view role);

  // The certificate followed by its issuers, as far as they can be found (at most 9 members).
  std::vector<X509Cert> chain(const X509Cert &certificate, std::string_view role);

  // Every list is free of repeats across all collect calls (compared by SHA-256 of the encoding).
  const std::vector<Bytes> &certificates() const { return certificates_; }
  const std::vector<Bytes> &ocspResponses() const { return ocspResponses_; }
  const std::vector<Bytes> &crls() const { return crls_; }
  const std::vector<std::string> &missing() const { return missing_; }

private:
  std::optional<X509Cert> issuerInPool(const X509Cert &certificate) const;
  // Downloads the caIssuers addresses into the pool until the issuer is there; records the failure.
  std::optional<X509Cert> downloadIssuer(const X509Cert &certificate, std::string_view role);
  // OCSP first, CRL second; records what could not be had, and revocations.
  void revocation(const X509Cert &certificate, const X509Cert &issuer, std::string_view role);
  // Each tries the certificate's addresses in order until one answers; the failures leave their text
  // in `lastFailure`.
  bool ocspAnswered(const X509Cert &certificate, const X509Cert &issuer, std::string_view role,
                    std::optional<std::string> &lastFailure);
  bool crlAnswered(const X509Cert &certificate, std::string_view role, std::optional<std::string> &lastFailure);
  // Appends `item` unless an equal item went into any of the three lists before.
  void add(std::vector<Bytes> &list, Bytes item);

  Network network_;
  std::vector<X509Cert> pool_;
  std::vector<Bytes> certificates_;
  std::vector<Bytes> ocspResponses_;
  std::vector<Bytes> crls_;
  std::vector<std::string> missing_;
  std::set<Bytes> seen_; // SHA-256 of every item in the three lists
};
