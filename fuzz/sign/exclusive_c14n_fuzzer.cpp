#include "common/errors.h"
#include "sign/exclusive_c14n.h"
#include "sign/xml_input.h"
#include "sign/xml_query.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Where our rules knowingly differ from libxml2's exclusive canonicalisation, the input is brought to
// the common ground first: processing instructions are left out of our output, so they are removed;
// attributes whose names merely begin with "xmlns" are left out too, so such documents are passed over.
bool toCommonGround(xmlNode *node) {
  for (xmlNode *child = node->children; child != nullptr;) {
    xmlNode *next = child->next;
    if (child->type == XML_PI_NODE) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE && !toCommonGround(child)) {
      return false;
    }
    child = next;
  }
  for (const xmlAttr *attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
    const std::string_view name(reinterpret_cast<const char *>(attribute->name));
    const bool prefixed = attribute->ns != nullptr && attribute->ns->prefix != nullptr;
    if (name.starts_with("xmlns") ||
        (prefixed && std::string_view(reinterpret_cast<const char *>(attribute->ns->prefix)).starts_with("xmlns")))
      return false;
  }
  return true;
}

} // namespace

// Our exclusive canonicalisation against libxml2's on every document both accept: any difference is a
// fault.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  XMLDocument document;
  try {
    document = XMLInput::parse(BytesView(data, size));
  } catch (const SigningError &) {
    return 0;
  }
  xmlNode *root = xmlDocGetRootElement(document.get());
  if (root == nullptr || !toCommonGround(root)) return 0;
  std::string theirs;
  try {
    theirs = XMLQuery::subtreeC14N(document.get(), root, XML_C14N_EXCLUSIVE_1_0);
  } catch (const SigningError &) {
    return 0; // libxml2 refuses some documents (relative namespace URIs); nothing to compare
  }
  std::string ours;
  // A bound far above anything the fuzzer's inputs can make, so only a real fault stops the render.
  ExclusiveC14N::render(root, {}, ours, std::size_t{1} << 32);
  if (ours != theirs) __builtin_trap();
  return 0;
}
