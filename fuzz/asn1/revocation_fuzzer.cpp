#include "asn1/crl.h"
#include "asn1/der.h"
#include "asn1/ocsp.h"
#include "asn1/oids.h"
#include "asn1/x509_cert.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The CertIDs of the seed responses (fuzz/corpus/revocation, made by the test PKI's responder): the
// issuing CA's name and key hashes with the serials of a good and of a revoked certificate, so that
// mutations of the seeds reach the matching SingleResponse.
Bytes certID(BytesView serial) {
  return DER::sequence({DER::sequence({DER::oid(OID::sha1), DER::null}),
                        DER::tlv(DER::Tag::octetString, fromHex("142198dce2c9740bde7b7ce1b16ecf29515d8a22")),
                        DER::tlv(DER::Tag::octetString, fromHex("d528f4e627b8ecefec37c5e78baa2b74b3add73f")),
                        DER::unsignedInteger(serial)});
}

} // namespace

// Revocation evidence from any bytes: OCSP responses, CRLs and certificate bundles (caIssuers
// downloads). The OCSP reader fails only with DER::DERError; the other two never fail.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const Bytes kGoodSerial = fromHex("1000"), kRevokedSerial = fromHex("00a1b2");
  static const Bytes kGood = certID(kGoodSerial), kRevoked = certID(kRevokedSerial);
  const BytesView input(data, size);
  for (const auto &[expected, serial] : {std::pair{&kGood, &kGoodSerial}, std::pair{&kRevoked, &kRevokedSerial}}) {
    try {
      OCSP::parse(input, *expected);
    } catch (const DER::DERError &) {
    }
    CRL::isRevoked(*serial, input);
  }
  for (const X509Cert &cert : X509Cert::parseBundle(input)) cert.accessLocations(OID::accessCAIssuers);
  return 0;
}
