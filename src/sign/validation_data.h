#pragma once

#include "asn1/x509_cert.h"
#include "common/bytes.h"

#include <functional>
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

    // The real exchanges over HTTP(S) with libcurl: 20 s for a download, 15 s for OCSP, bodies above
    // 32 MiB refused, http and https only, and never a redirect to another scheme.
    static Network internet();
  };

  // `pool` is where issuers are searched first; downloaded certificates are added to it.
  ValidationData(Network network, std::vector<X509Cert> pool);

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
  void revocation(const X509Cert &certificate, const X509Cert &issuer, std::string_view role);
  void add(std::vector<Bytes> &list, const Bytes &item);

  Network network_;
  std::vector<X509Cert> pool_;
  std::vector<Bytes> certificates_;
  std::vector<Bytes> ocspResponses_;
  std::vector<Bytes> crls_;
  std::vector<std::string> missing_;
  std::set<Bytes> seen_;
};
