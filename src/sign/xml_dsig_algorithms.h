#pragma once

#include <string_view>

// Algorithm addresses our XAdES signer writes into its references and the verifier recognises there.
namespace XMLDSigAlgorithms {

inline constexpr std::string_view kBase64Transform = "http://www.w3.org/2000/09/xmldsig#base64";
inline constexpr std::string_view kExclusiveC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";

} // namespace XMLDSigAlgorithms
