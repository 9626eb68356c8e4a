#include "asn1/cms_inspect.h"
#include "asn1/x509_cert.h"

#include <cstddef>
#include <cstdint>

// Certificate bundles and CMS signatures from any bytes. parseBundle never fails; the CMS readers
// fail only with DER::DERError, also after BER normalisation as signatures from outside get it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const BytesView input(data, size);
  for (const X509Cert &cert : X509Cert::parseBundle(input)) cert.crlLocations();

  const auto inspect = [](BytesView cms) {
    try {
      const auto certificates = CMSInspect::certificates(cms);
      CMSInspect::firstSignerInfo(cms);
      CMSInspect::signerCertificate(cms, certificates);
      CMSInspect::signatureTimestampToken(cms);
    } catch (const DER::DERError &) {
    }
  };
  inspect(input);
  try {
    std::size_t position = 0;
    inspect(DER::reencode(input, position, 0));
  } catch (const DER::DERError &) {
  }
  return 0;
}
