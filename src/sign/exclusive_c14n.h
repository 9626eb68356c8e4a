#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Exclusive XML Canonicalization 1.0 without comments (W3C, 2002) of one element and its subtree, as
// XML-DSig references and SignedInfo use it. Comments and processing instructions are left out; the
// InclusiveNamespaces prefix list is not supported (always treated as empty).
namespace ExclusiveC14N {

// Namespace prefix ("" for the default namespace) to URI.
using Namespaces = std::map<std::string, std::string, std::less<>>;

// Appends the canonical form of `element` to `out`, given the declarations `rendered` already in force
// from its output ancestors (empty for an apex). Throws SigningError when the subtree is nested deeper
// than the XML parser allows, so that hand-built trees cannot exhaust the stack, and when more than
// `limit` bytes would be appended: a prefix declared above the apex is repeated on every child that uses
// it, so the output can grow far beyond the input.
void render(const xmlNode *element, const Namespaces &rendered, std::string &out, std::size_t limit);

// Appends an attribute value escaped for canonical output: & < " TAB LF CR as references, ">" left as it
// is.
void escapeAttribute(std::string_view value, std::string &out);

// Appends element content escaped for canonical output: & < > CR as references.
void escapeText(std::string_view value, std::string &out);

} // namespace ExclusiveC14N
