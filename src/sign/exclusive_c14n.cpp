#include "exclusive_c14n.h"

#include "xml_input.h"

#include "common/errors.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace ExclusiveC14N {

namespace {

std::string_view text(const xmlChar *value) {
  return value == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char *>(value));
}

std::string_view prefixOf(const xmlNs *ns) { return ns == nullptr ? std::string_view() : text(ns->prefix); }
std::string_view uriOf(const xmlNs *ns) { return ns == nullptr ? std::string_view() : text(ns->href); }

void writeQualifiedName(std::string &out, const xmlNs *ns, const xmlChar *localName) {
  if (!prefixOf(ns).empty()) out.append(prefixOf(ns)).push_back(':');
  out.append(text(localName));
}

struct Replacement {
  char character;
  std::string_view reference;
};

// Canonical XML escapes different characters in text and in attribute values.
constexpr Replacement kTextReplacements[] = {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}};
constexpr Replacement kAttributeReplacements[] = {{'&', "&amp;"},  {'<', "&lt;"},   {'"', "&quot;"},
                                                  {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};

void escapeInto(std::string_view value, std::span<const Replacement> replacements, std::string &out) {
  for (const char c : value) {
    const auto found = std::find_if(replacements.begin(), replacements.end(),
                                    [c](const Replacement &replacement) { return replacement.character == c; });
    if (found == replacements.end())
      out.push_back(c);
    else
      out += found->reference;
  }
}

// An attribute's value: the concatenated text of its children (a parsed document has no entity
// references left in them).
std::string valueOf(const xmlAttr *attribute) {
  std::string value;
  for (const xmlNode *child = attribute->children; child != nullptr; child = child->next) value += text(child->content);
  return value;
}

// The namespace declarations an element must write: those its own name and its attributes use that the
// output ancestors have not already put in force with the same URI. `inForce` becomes the map the
// children see.
class Declarations {
public:
  explicit Declarations(const Namespaces &inForce) : inForce_(inForce) {}

  void need(std::string_view prefix, std::string_view uri) {
    // The xml prefix is bound by definition and never declared.
    if (prefix == "xml") return;
    const auto found = current().find(prefix);
    if (found != current().end() && found->second == uri) return;
    if (!updated_) updated_.emplace(inForce_);
    (*updated_)[std::string(prefix)] = std::string(uri);
    written_.emplace_back(prefix, uri);
  }

  bool bindsDefault() const {
    const auto found = current().find("");
    return found != current().end() && !found->second.empty();
  }

  void write(std::string &out) {
    std::sort(written_.begin(), written_.end());
    for (const auto &[prefix, uri] : written_) {
      out += prefix.empty() ? " xmlns" : " xmlns:";
      out.append(prefix).append("=\"").append(escapeAttribute(uri)).push_back('"');
    }
  }

  const Namespaces &current() const { return updated_ ? *updated_ : inForce_; }

private:
  const Namespaces &inForce_;
  std::optional<Namespaces> updated_; // copied only when this element declares something
  std::vector<std::pair<std::string_view, std::string_view>> written_;
};

// Declarations are namespace nodes in libxml2, not attributes; an attribute whose qualified name merely
// starts with "xmlns" is left out all the same.
bool isNamespaceAttribute(const xmlAttr *attribute) {
  return (prefixOf(attribute->ns).empty() ? text(attribute->name) : prefixOf(attribute->ns)).starts_with("xmlns");
}

void renderElement(const xmlNode *element, const Namespaces &rendered, std::string &out, int depth) {
  if (depth > XMLInput::kMaxElementDepth) throw SigningError("elements are nested too deeply");
  Declarations declarations(rendered);
  if (!prefixOf(element->ns).empty())
    declarations.need(prefixOf(element->ns), uriOf(element->ns));
  else if (!uriOf(element->ns).empty())
    declarations.need("", uriOf(element->ns));
  else if (declarations.bindsDefault())
    declarations.need("", "");

  std::vector<const xmlAttr *> attributes;
  for (const xmlAttr *attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
    if (isNamespaceAttribute(attribute)) continue;
    attributes.push_back(attribute);
    if (!prefixOf(attribute->ns).empty() && !uriOf(attribute->ns).empty())
      declarations.need(prefixOf(attribute->ns), uriOf(attribute->ns));
  }
  std::sort(attributes.begin(), attributes.end(), [](const xmlAttr *a, const xmlAttr *b) {
    return std::pair(uriOf(a->ns), text(a->name)) < std::pair(uriOf(b->ns), text(b->name));
  });

  out.push_back('<');
  writeQualifiedName(out, element->ns, element->name);
  declarations.write(out);
  for (const xmlAttr *attribute : attributes) {
    out.push_back(' ');
    writeQualifiedName(out, attribute->ns, attribute->name);
    out.append("=\"").append(escapeAttribute(valueOf(attribute))).push_back('"');
  }
  out.push_back('>');
  for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      escapeInto(text(child->content), kTextReplacements, out);
    else if (child->type == XML_ELEMENT_NODE)
      renderElement(child, declarations.current(), out, depth + 1);
  }
  out += "</";
  writeQualifiedName(out, element->ns, element->name);
  out.push_back('>');
}

} // namespace

void render(const xmlNode *element, const Namespaces &rendered, std::string &out) {
  renderElement(element, rendered, out, 1);
}

std::string escapeAttribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  escapeInto(value, kAttributeReplacements, out);
  return out;
}

} // namespace ExclusiveC14N
