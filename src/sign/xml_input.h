#pragma once

#include "common/bytes.h"

#include <libxml/tree.h>

#include <cstddef>
#include <memory>

struct XMLDocumentFree {
  void operator()(xmlDoc *document) const { xmlFreeDoc(document); }
};
using XMLDocument = std::unique_ptr<xmlDoc, XMLDocumentFree>;

// XML from outside (a document handed in for verification) read by libxml2 with every door closed:
// no network, no DTD (a document type declaration is refused outright, so no entity is ever declared,
// fetched or expanded), and limits on size, nesting and markup that keep parsing time linear in the
// input. Text and whitespace are kept as written; CDATA sections become plain text.
namespace XMLInput {

// No request the host accepts can carry a larger document.
inline constexpr std::size_t kMaxDocumentBytes = 64 * 1024 * 1024;
// Elements nested deeper than this are refused (libxml2's own default limit).
inline constexpr int kMaxElementDepth = 256;
// libxml2 checks each attribute and namespace declaration of a start tag against those before it, and
// each new declaration against those in scope, so their counts must be bounded up front.
inline constexpr std::size_t kMaxAttributesPerElement = 128;
inline constexpr std::size_t kMaxNamespaceDeclarations = 4096;

// The parsed document. Throws SigningError with a description of the first problem (libxml2's message
// for malformed XML, ours for a refused construct or a broken limit).
XMLDocument parse(BytesView xml);

} // namespace XMLInput
