#include "sign/signature_verifier.h"

#include <cstddef>
#include <cstdint>

// A whole file handed to the PDF verifier: marker scan, /ByteRange, contents string and the CMS inside.
// The verifier never throws; anything malformed must end as text in the result's error.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const SignatureVerifier::Result result = SignatureVerifier::verifyPDF(BytesView(data, size));
  if (result.valid && !result.error.empty()) __builtin_trap(); // a verdict is either valid or explained
  return 0;
}
