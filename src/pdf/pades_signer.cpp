#include "pdf/pades_signer.h"

#include "asn1/der.h"
#include "asn1/validity.h"

namespace PadesSigner {
namespace {
constexpr std::size_t kValidityIndex = 3; // serialNumber, signature, issuer, validity (RFC 5280)
} // namespace

std::chrono::system_clock::time_point notAfter(BytesView certificate) {
  const auto parts = DER::parseAllViews(DER::parseView(certificate).content);
  if (parts.empty()) throw DER::DERError(DER::DERError::malformed);
  auto fields = DER::parseAllViews(parts[0].content);
  if (!fields.empty() && fields[0].tag == DER::Tag::context0) fields.erase(fields.begin());
  if (fields.size() <= kValidityIndex) throw DER::DERError(DER::DERError::malformed);
  const auto times = DER::parseAllViews(fields[kValidityIndex].content);
  if (times.size() < 2) throw DER::DERError(DER::DERError::malformed);
  const auto end = SignatureVerifier::asn1Time(times[1]);
  if (!end) throw DER::DERError(DER::DERError::malformed);
  return *end;
}

} // namespace PadesSigner
