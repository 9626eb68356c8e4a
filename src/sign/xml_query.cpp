/*
 * Runs XPath queries over a libxml2 tree, reads the text of nodes and canonicalises single
 * elements. The helpers first and compactValue build on select and stringValue, while subtreeC14N
 * runs the canonicaliser with inSubtree as its filter. libxml2 objects made along the way are held
 * by smart pointers, so they are released on exceptions too.
 */
#include "xml_query.h"

#include "common/errors.h"

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <memory>
#include <new>

namespace XMLQuery {

namespace {

struct XPathContextFree {
  void operator()(xmlXPathContext *context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject *object) const { xmlXPathFreeObject(object); }
};
struct OutputBufferClose {
  void operator()(xmlOutputBuffer *buffer) const { xmlOutputBufferClose(buffer); }
};
struct XMLFree {
  void operator()(xmlChar *text) const { xmlFree(text); }
};

// Keeps libxml2's XPath messages for the exception instead of printing them.
void recordError(void *message, xmlError *error) {
  // A later message replaces an earlier one, so the exception carries the last error reported.
  if (error != nullptr && error->message != nullptr) *static_cast<std::string *>(message) = error->message;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void ignoreError(void *, xmlError *) {}

// libxml2's canonicaliser reports its errors through the thread's error handler, which prints them; a
// refused document is already reported by the exception, so they are kept quiet for the call.
class QuietErrors {
public:
  // The current handler and its context are saved before the body replaces them, and the
  // destructor puts both back, also when an exception leaves the scope.
  QuietErrors() : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, ignoreError);
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(context_, handler_); }
  QuietErrors(const QuietErrors &) = delete;
  QuietErrors &operator=(const QuietErrors &) = delete;

private:
  xmlStructuredErrorFunc handler_;
  void *context_;
};

// Whether `node` (for a namespace node, the element that carries it) lies in the subtree of `apex`.
int inSubtree(void *apex, xmlNode *node, xmlNode *parent) {
  // A namespace node is really an xmlNs, which has no parent link, so climbing must start from the
  // element passed as `parent`.
  const xmlNode *at = node != nullptr && node->type == XML_NAMESPACE_DECL ? parent : node;
  for (; at != nullptr; at = at->parent)
    if (at == apex) return 1;
  return 0;
}

} // namespace

std::vector<xmlNode *> select(xmlDoc *document, xmlNode *context, const std::string &expression) {
  std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(xmlXPathNewContext(document));
  if (!xpath) throw std::bad_alloc();
  std::string message = "XPath evaluation failed";
  // Relative expressions start from this node, while those beginning with "/" start from the
  // document root.
  xpath->node = context;
  xpath->userData = &message;
  xpath->error = recordError;
  std::unique_ptr<xmlXPathObject, XPathObjectFree> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.c_str()), xpath.get()));
  if (!found) throw SigningError(message + ": " + expression);
  std::vector<xmlNode *> nodes;
  // An expression yielding a number, string or boolean gives an empty list, as does a node set
  // without matches. Only a failed evaluation throws.
  if (found->type == XPATH_NODESET && found->nodesetval != nullptr)
    nodes.assign(found->nodesetval->nodeTab, found->nodesetval->nodeTab + found->nodesetval->nodeNr);
  return nodes;
}

xmlNode *first(xmlDoc *document, xmlNode *context, const std::string &expression) {
  const auto nodes = select(document, context, expression);
  return nodes.empty() ? nullptr : nodes.front();
}

std::string stringValue(const xmlNode *node) {
  // xmlNodeGetContent allocates a new string that the caller must free. Null becomes an empty
  // string, so callers cannot tell it from empty content.
  const std::unique_ptr<xmlChar, XMLFree> content(xmlNodeGetContent(node));
  return content ? std::string(reinterpret_cast<const char *>(content.get())) : std::string();
}

std::string compactValue(const xmlNode *node) {
  std::string value = stringValue(node);
  // Whitespace goes everywhere, not just at the ends: "AB\n CD" becomes "ABCD".
  value.erase(std::remove_if(value.begin(), value.end(), isSpace), value.end());
  return value;
}

std::string subtreeC14N(xmlDoc *document, xmlNode *element, xmlC14NMode mode) {
  std::unique_ptr<xmlOutputBuffer, OutputBufferClose> buffer(xmlAllocOutputBuffer(nullptr));
  if (!buffer) throw std::bad_alloc();
  const QuietErrors quiet;
  // The canonicaliser walks the whole document and asks inSubtree about each node, so only
  // `element` and what lies below it is written. The null list names no inclusive prefixes, and
  // the 0 leaves comments out.
  if (xmlC14NExecute(document, inSubtree, element, mode, nullptr, 0, buffer.get()) < 0)
    throw SigningError("the element cannot be canonicalised");
  // The bytes are copied with their explicit size before the buffer is closed on return.
  return std::string(reinterpret_cast<const char *>(xmlOutputBufferGetContent(buffer.get())),
                     xmlOutputBufferGetSize(buffer.get()));
}

} // namespace XMLQuery
