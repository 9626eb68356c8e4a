#pragma once

#include <libxml/c14n.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

// What the XML signature verifier asks of a parsed document through libxml2: XPath selections, string
// values and the inclusive canonical form of an element.
namespace XMLQuery {

// The nodes `expression` selects with `context` as the context node, in document order. Throws
// SigningError with libxml2's description when the expression cannot be evaluated.
std::vector<xmlNode *> select(xmlDoc *document, xmlNode *context, const std::string &expression);

// The first node `expression` selects, or null.
xmlNode *first(xmlDoc *document, xmlNode *context, const std::string &expression);

// The XPath string value of an element or attribute (the concatenated text of its descendants).
std::string stringValue(const xmlNode *node);

// The string value with every white-space character removed, wherever it stands (base64 broken into
// lines).
std::string compactValue(const xmlNode *node);

// libxml2's canonical form without comments of `element` and its subtree in its document's context:
// under XML_C14N_1_0 (inclusive) the namespace declarations and xml: attributes in force from its
// ancestors are written on it. Throws SigningError when libxml2 cannot canonicalise it (a relative
// namespace URI).
std::string subtreeC14N(xmlDoc *document, xmlNode *element, xmlC14NMode mode);

} // namespace XMLQuery
