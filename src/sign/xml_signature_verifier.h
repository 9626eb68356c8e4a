#pragma once

#include "verification_result.h"

#include "common/bytes.h"

#include <libxml/tree.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

// Checks XML-DSig / XAdES signatures of the kind our XAdES signer writes: references by Id inside the
// same file (base64 transform, exclusive or inclusive canonicalisation) and SignedInfo canonicalised
// inclusively or exclusively. No chain, revocation or time-stamp is validated.
namespace SignatureVerifier {

// The bytes a reference that does not start with "#" points to, given its URI; nothing when unknown.
using XMLResolver = std::function<std::optional<Bytes>(std::string_view uri)>;

// Verifies the last Signature element of the XML file at `xml` with no resolver. Never throws: every
// failure is text in `error` with `valid` false. The file is parsed with no network, no DTD and no
// entity expansion, within fixed limits of size and depth.
Result verifyXML(const std::filesystem::path &xml);

// The same for a document already in memory.
Result verifyXML(BytesView xml);

// Checks one `signature` element of `document` and fills `result`. References whose URI does not start
// with "#" are read through `external` (may be empty: they never match). Returns normally for the
// failures it reports in `result` (unreadable certificate, incomplete structure, bad signature);
// throws SigningError or std::bad_alloc for the others (malformed XPath from an Id, an odd-length ECDSA
// value), with the fields filled so far kept.
void verifyXMLSignature(xmlNode *signature, xmlDoc *document, const XMLResolver &external, Result &result);

} // namespace SignatureVerifier
