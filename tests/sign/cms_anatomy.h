#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <optional>

// Where the parts worth tampering with sit in an encoded CMS SignedData (DER or indefinite-length BER,
// as written by the tool that made it), for tests that flip one byte of a signature.
struct CmsAnatomy {
  std::size_t signatureValue;                 // a byte inside the first SignerInfo's signature value
  std::optional<std::size_t> signedAttribute; // the last content byte of its signed attributes, if any

  static CmsAnatomy of(BytesView encoded);
};
