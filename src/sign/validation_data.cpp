/*
 * Gathers what a later offline validation of a certificate needs: its issuers, and an OCSP
 * response or CRL for each link. collect() builds the chain, records its certificates and then
 * looks for revocation data member by member, trying OCSP before CRLs. Failed lookups and revoked
 * certificates do not stop the collection; they are noted as localized text in `missing_`. The
 * pool keeps downloaded certificates for later searches, and `seen_` keeps the same bytes from
 * being stored twice.
 */
#include "validation_data.h"

#include "asn1/crl.h"
#include "asn1/ocsp.h"
#include "asn1/oids.h"
#include "asn1/platform_signature.h"
#include "asn1/x500.h"
#include "common/digest.h"
#include "common/localized.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// A chain is followed for this many issuer steps at most, which also ends a loop of cross-certificates.
constexpr int kMaxChainPasses = 8;

// The common name of the certificate's subject for messages; empty when the name cannot be read.
std::string commonName(const X509Cert &certificate) {
  try {
    return X500::commonName(certificate.subjectRaw);
  } catch (const DER::DERError &) {
    return "";
  }
}

// Whether `candidate` issued `certificate`: its subject is the certificate's issuer, byte for byte, and
// its key verifies the certificate's signature under one of the checkable algorithms.
bool issued(const X509Cert &candidate, const X509Cert &certificate) {
  // The cheap name comparison comes first, so the signature is checked only for candidates whose
  // name fits.
  return candidate.subjectRaw == certificate.issuerRaw && PlatformSignature::isSignedBy(certificate, candidate);
}

// Equal subject and issuer names are not enough: the certificate's own key must also verify it.
// One that bears its issuer's name but was signed by another key is not taken as the end of a
// chain.
bool isSelfSigned(const X509Cert &certificate) { return issued(certificate, certificate); }

// A network failure as it is quoted in messages: the address and what went wrong there.
std::string failureText(const std::string &address, const std::exception &error) {
  return address + ": " + error.what();
}

} // namespace

ValidationData::ValidationData(Network network, std::vector<X509Cert> pool)
    : network_(std::move(network)), pool_(std::move(pool)) {}

// New certificates go to the end, and issuerInPool() returns the first match, so those added
// earlier take precedence.
void ValidationData::addToPool(const std::vector<X509Cert> &certificates) {
  for (const X509Cert &certificate : certificates)
    if (std::find(pool_.begin(), pool_.end(), certificate) == pool_.end()) pool_.push_back(certificate);
}

void ValidationData::collect(const X509Cert &certificate, std::string_view role) {
  const std::vector<X509Cert> members = chain(certificate, role);
  // Recorded before any revocation lookup, so the chain is kept even when no revocation data can
  // be had.
  for (const X509Cert &member : members) add(certificates_, member.der);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const X509Cert &member = members[i];
    // A self-signed certificate has no issuer above it to vouch for its status, so nothing is
    // looked up or reported missing.
    if (isSelfSigned(member)) continue;
    // Each member's issuer is the next one. Signer, intermediate, root gives two lookups, and the
    // root is skipped; if the root was not found, there is one lookup for the signer and one
    // message for the intermediate.
    if (i + 1 < members.size())
      revocation(member, members[i + 1], role);
    else
      missing_.push_back(localizedFormat("core_ltv_no_issuer_for_revocation", {role, commonName(member)}));
  }
}

std::vector<X509Cert> ValidationData::chain(const X509Cert &certificate, std::string_view role) {
  // The chain starts with the certificate itself, so it has at most 9 members: this one and 8
  // issuers.
  std::vector<X509Cert> members{certificate};
  for (int pass = 0; pass < kMaxChainPasses; ++pass) {
    const X509Cert &current = members.back(); // not used after the chain grows
    if (isSelfSigned(current)) break;
    auto issuer = issuerInPool(current);
    // The network is used only when the pool has no issuer.
    if (!issuer) issuer = downloadIssuer(current, role);
    if (!issuer) break;
    members.push_back(std::move(*issuer));
  }
  return members;
}

std::optional<X509Cert> ValidationData::issuerInPool(const X509Cert &certificate) const {
  // Returns a copy, so the result stays valid when a later download makes the pool grow.
  for (const X509Cert &candidate : pool_)
    if (issued(candidate, certificate)) return candidate;
  return std::nullopt;
}

std::optional<X509Cert> ValidationData::downloadIssuer(const X509Cert &certificate, std::string_view role) {
  std::optional<std::string> lastFailure;
  for (const std::string &address : certificate.accessLocations(OID::accessCAIssuers)) {
    try {
      // A bundle may hold several certificates. All of them join the pool, not just the issuer
      // sought, and can serve the next steps of the chain.
      for (X509Cert &downloaded : X509Cert::parseBundle(network_.download(address)))
        pool_.push_back(std::move(downloaded));
    } catch (const std::exception &error) {
      lastFailure = failureText(address, error);
      continue; // the pool is unchanged, so searching it again finds nothing new
    }
    // A download alone proves nothing; the address counts only if the pool now holds a certificate
    // that really issued this one.
    if (auto issuer = issuerInPool(certificate)) return issuer;
  }
  if (lastFailure)
    missing_.push_back(localizedFormat("core_ltv_chain_incomplete", {role, commonName(certificate), *lastFailure}));
  else
    missing_.push_back(localizedFormat("core_ltv_chain_incomplete_no_aia", {role, commonName(certificate)}));
  return std::nullopt;
}

void ValidationData::revocation(const X509Cert &certificate, const X509Cert &issuer, std::string_view role) {
  std::optional<std::string> lastFailure;
  // CRLs are tried only if no OCSP address answered. Both calls share `lastFailure`, and each
  // failure overwrites the one before, so the message quotes the latest.
  if (ocspAnswered(certificate, issuer, role, lastFailure) || crlAnswered(certificate, role, lastFailure)) return;
  if (!lastFailure)
    missing_.push_back(localizedFormat("core_ltv_revocation_unavailable_no_address", {role, commonName(certificate)}));
  else
    missing_.push_back(
        localizedFormat("core_ltv_revocation_unavailable", {role, commonName(certificate), *lastFailure}));
}

bool ValidationData::ocspAnswered(const X509Cert &certificate, const X509Cert &issuer, std::string_view role,
                                  std::optional<std::string> &lastFailure) {
  // Built once, as the request depends on the certificate and its issuer and not on the address.
  const Bytes request = OCSP::request(certificate, issuer);
  for (const std::string &address : certificate.accessLocations(OID::accessOCSP)) {
    Bytes response;
    OCSP::Answer answer;
    try {
      response = network_.ocsp(address, request);
      answer = OCSP::parse(response, certificate, issuer);
    } catch (const std::exception &error) {
      lastFailure = failureText(address, error);
      continue;
    }
    // A status without an answer, or a response that does not cover this certificate, counts as a
    // failure of this address only; the loop goes on to the next.
    if (const auto *status = std::get_if<OCSP::ResponseStatus>(&answer)) {
      lastFailure = localizedFormat("core_ltv_ocsp_status", {address, std::to_string(status->status)});
    } else if (std::holds_alternative<OCSP::NotInResponse>(answer)) {
      lastFailure = localizedFormat("core_ltv_ocsp_cert_not_in_response", {address});
    } else {
      const auto &found = std::get<OCSP::CertificateStatus>(answer);
      // Revoked is still an answer: the response is kept as evidence, a message is added, and no
      // CRL is consulted.
      if (found.revoked) missing_.push_back(localizedFormat("core_ltv_revoked_ocsp", {role, commonName(certificate)}));
      add(ocspResponses_, std::move(response));
      // The certificates that came with the response are stored too, since checking its signature
      // later may need them.
      for (const Bytes &responderCertificate : found.certificates) add(certificates_, responderCertificate);
      return true;
    }
  }
  return false;
}

bool ValidationData::crlAnswered(const X509Cert &certificate, std::string_view role,
                                 std::optional<std::string> &lastFailure) {
  for (const std::string &address : certificate.crlLocations()) {
    Bytes crl;
    try {
      crl = network_.download(address);
    } catch (const std::exception &error) {
      lastFailure = failureText(address, error);
      continue;
    }
    // Three results: no value for a CRL that cannot be read, which moves on to the next address,
    // otherwise true or false. As with OCSP, a revoked certificate is reported and its CRL is
    // still kept.
    const auto revoked = CRL::isRevoked(certificate.serialMagnitude, crl);
    if (!revoked) {
      lastFailure = localizedFormat("core_ltv_crl_unreadable", {address});
      continue;
    }
    if (*revoked) missing_.push_back(localizedFormat("core_ltv_revoked_crl", {role, commonName(certificate)}));
    add(crls_, std::move(crl));
    return true;
  }
  return false;
}

void ValidationData::add(std::vector<Bytes> &list, Bytes item) {
  // The hash is taken before the item is moved from. `seen_` is shared by the three lists and by
  // successive collect() calls, so a certificate found both in the chain and in an OCSP response
  // is stored once.
  if (seen_.insert(sha256(item)).second) list.push_back(std::move(item));
}
