/*
 * Turns unreadable certificate data into results the commands can handle: an error with a code for
 * the certificate, an empty text for a name.
 */
#include "certificate_reading.h"

#include "asn1/x500.h"
#include "common/errors.h"
#include "common/localized.h"

X509Cert readCardCertificate(BytesView der) {
  try {
    return X509Cert(der);
  } catch (const DER::DERError &) {
    throw HostError(localizedFormat("core_pkcs11_no_signing_certificate"), "NO_CERT");
  }
}

std::string nameText(BytesView name) {
  try {
    return X500::dotNetString(name);
  } catch (const DER::DERError &) {
    return {};
  }
}
