#include "sign/signature_verifier.h"

#include <cstddef>
#include <cstdint>

// A detached CMS signature and the content it claims to sign: the first byte says how many of the last
// bytes are the content, the rest before them is the signature. The verifier never throws.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const BytesView input(data + 1, size - 1);
  const std::size_t contentSize = std::min<std::size_t>(data[0], input.size());
  const SignatureVerifier::Result result =
      SignatureVerifier::verifyCAdES(input.first(input.size() - contentSize), input.last(contentSize));
  if (result.valid && !result.error.empty()) __builtin_trap(); // a verdict is either valid or explained
  return 0;
}
