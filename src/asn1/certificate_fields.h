#pragma once

#include "common/bytes.h"

// The three parts of a certificate's TBSCertificate that signer identifiers need (RFC 5652
// IssuerAndSerialNumber, XAdES IssuerSerial), each as its complete encoding copied from the input.
struct CertificateFields {
  Bytes issuerRaw;  // issuer Name
  Bytes subjectRaw; // subject Name
  Bytes serialRaw;  // serialNumber INTEGER as stored, sign octet included

  // Cuts the fields from a complete certificate encoding, whose structure is read as for X509Cert; throws
  // DER::DERError when it cannot.
  explicit CertificateFields(BytesView der);
};
