#include "exclusive_c14n.h"

#include "xml_input.h"

#include "common/errors.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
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

// The reference for each byte value, empty for a byte written as it is.
using EscapeTable = std::array<std::string_view, 256>;

constexpr EscapeTable escapeTable(std::initializer_list<Replacement> replacements) {
  EscapeTable table{};
  for (const Replacement &replacement : replacements)
    table[static_cast<unsigned char>(replacement.character)] = replacement.reference;
  return table;
}

// Canonical XML escapes different characters in text and in attribute values.
constexpr EscapeTable kTextEscapes = escapeTable({{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}});
constexpr EscapeTable kAttributeEscapes =
    escapeTable({{'&', "&amp;"}, {'<', "&lt;"}, {'"', "&quot;"}, {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}});

// Copies the runs between escaped characters whole: canonical output can be large, and most of it needs
// no escaping.
void escapeInto(std::string_view value, const EscapeTable &escapes, std::string &out) {
  std::size_t run = 0;
  for (std::size_t at = 0; at < value.size(); ++at) {
    const std::string_view reference = escapes[static_cast<unsigned char>(value[at])];
    if (reference.empty()) continue;
    out.append(value.substr(run, at - run)).append(reference);
    run = at + 1;
  }
  out.append(value.substr(run));
}

// An attribute's value is the concatenated text of its children (a parsed document has no entity
// references left in them); escaping works character by character, so each piece is escaped in turn.
void writeAttributeValue(const xmlAttr *attribute, std::string &out) {
  for (const xmlNode *child = attribute->children; child != nullptr; child = child->next)
    escapeAttribute(text(child->content), out);
}

// The output of one render call and the size it must not pass.
struct Output {
  std::string &text;
  std::size_t end;

  void check() const {
    if (text.size() > end) throw SigningError("the canonical form is larger than " + std::to_string(end) + " bytes");
  }
};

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
      out.append(prefix).append("=\"");
      escapeAttribute(uri, out);
      out.push_back('"');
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

void renderElement(const xmlNode *element, const Namespaces &rendered, const Output &output, int depth) {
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

  std::string &out = output.text;
  out.push_back('<');
  writeQualifiedName(out, element->ns, element->name);
  declarations.write(out);
  output.check();
  for (const xmlAttr *attribute : attributes) {
    out.push_back(' ');
    writeQualifiedName(out, attribute->ns, attribute->name);
    out.append("=\"");
    writeAttributeValue(attribute, out);
    out.push_back('"');
  }
  out.push_back('>');
  for (const xmlNode *child = element->children; child != nullptr; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      escapeText(text(child->content), out);
      output.check();
    } else if (child->type == XML_ELEMENT_NODE) {
      renderElement(child, declarations.current(), output, depth + 1);
    }
  }
  out += "</";
  writeQualifiedName(out, element->ns, element->name);
  out.push_back('>');
}

} // namespace

void render(const xmlNode *element, const Namespaces &rendered, std::string &out, std::size_t limit) {
  const std::size_t end = limit > out.max_size() - out.size() ? out.max_size() : out.size() + limit;
  const Output output{out, end};
  renderElement(element, rendered, output, 1);
  output.check(); // the end tags written since the last check
}

void escapeAttribute(std::string_view value, std::string &out) { escapeInto(value, kAttributeEscapes, out); }

void escapeText(std::string_view value, std::string &out) { escapeInto(value, kTextEscapes, out); }

} // namespace ExclusiveC14N
