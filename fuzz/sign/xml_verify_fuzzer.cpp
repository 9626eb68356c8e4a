#include "sign/xml_signature_verifier.h"

#include <cstddef>
#include <cstdint>

// Any bytes given to the XML verifier come back as a verdict: never a crash, a hang or an exception.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const SignatureVerifier::Result result = SignatureVerifier::verifyXML(BytesView(data, size));
  if (result.valid && !result.error.empty()) __builtin_trap();
  return 0;
}
