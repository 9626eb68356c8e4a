#include "xml_input.h"

#include "common/errors.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace XMLInput {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// "<?xm" in EBCDIC, which libxml2 recognises without any declaration.
constexpr std::string_view kEbcdicStart = "\x4C\x6F\xA7\x94";

// Encodings whose bytes below 0x80 are ASCII, so that the markup scan below sees what libxml2 sees.
bool asciiCompatible(std::string_view encoding) {
  std::string name(encoding);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::string_view, 4> kExact = {"utf-8", "utf8", "us-ascii", "ascii"};
  return std::find(kExact.begin(), kExact.end(), name) != kExact.end() || name.starts_with("iso-8859-") ||
         name.starts_with("windows-125");
}

// The encoding named by the XML declaration at the start of `text`, or empty.
std::string_view declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  const std::string_view declaration = text.substr(0, text.find("?>"));
  auto at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return {};
  const auto end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

[[noreturn]] void refuse(const std::string &why) { throw SigningError(why); }

// Walks the markup once: refuses a document type declaration and start tags with too many attributes
// or a document with too many namespace declarations. Attribute values cannot hold "<", so a start tag
// ends at the first ">" outside quotes. Malformed markup is left for libxml2 to report.
class MarkupScan {
public:
  explicit MarkupScan(std::string_view text) : text_(text) {}

  void run() {
    for (pos_ = text_.find('<'); pos_ != std::string_view::npos; pos_ = text_.find('<', pos_)) {
      const std::string_view rest = text_.substr(pos_);
      if (rest.starts_with("<!--"))
        skipPast("-->");
      else if (rest.starts_with("<![CDATA["))
        skipPast("]]>");
      else if (rest.starts_with("<?"))
        skipPast("?>");
      else if (rest.starts_with("<!"))
        refuse("a document type declaration is not accepted");
      else if (rest.starts_with("</"))
        skipPast(">");
      else
        startTag();
    }
  }

private:
  void skipPast(std::string_view end) {
    const auto at = text_.find(end, pos_ + 1);
    pos_ = at == std::string_view::npos ? at : at + end.size();
  }

  void startTag() {
    std::size_t attributes = 0;
    char quote = 0;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      const char c = text_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return;
      } else if (c == '=' && ++attributes > kMaxAttributesPerElement) {
        refuse("an element has more than " + std::to_string(kMaxAttributesPerElement) + " attributes");
      } else if (std::isspace(static_cast<unsigned char>(c)) && text_.substr(pos_ + 1).starts_with("xmlns") &&
                 ++namespaces_ > kMaxNamespaceDeclarations) {
        refuse("the document has more than " + std::to_string(kMaxNamespaceDeclarations) + " namespace declarations");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t namespaces_ = 0;
};

void checkMarkup(std::string_view text) {
  if (text.empty()) refuse("the document is empty");
  if (text.size() > kMaxDocumentBytes)
    refuse("the document is larger than " + std::to_string(kMaxDocumentBytes) + " bytes");
  // Any UTF-16 or UTF-32 document holds NUL bytes; XML text never does.
  if (std::memchr(text.data(), 0, text.size()) != nullptr || text.starts_with(kEbcdicStart))
    refuse("only ASCII-compatible encodings are accepted");
  if (text.starts_with(kUtf8Mark)) text.remove_prefix(kUtf8Mark.size());
  const std::string_view encoding = declaredEncoding(text);
  if (!encoding.empty() && !asciiCompatible(encoding))
    refuse("the encoding " + std::string(encoding) + " is not accepted");
  MarkupScan(text).run();
}

// Second line behind the markup scan, and the depth limit: the parser's own callbacks, wrapped.
struct Guard {
  std::string refusal;
  int depth = 0;
  startElementNsSAX2Func start = nullptr;
  endElementNsSAX2Func end = nullptr;
};

Guard &guardOf(void *context) { return *static_cast<Guard *>(static_cast<xmlParserCtxt *>(context)->_private); }

void stop(void *context, const char *why) {
  guardOf(context).refusal = why;
  xmlStopParser(static_cast<xmlParserCtxt *>(context));
}

void refuseDoctype(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
  stop(context, "a document type declaration is not accepted");
}

void refuseEntity(void *context, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
  stop(context, "an entity declaration is not accepted");
}

void startElement(void *context, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri,
                  int namespaceCount, const xmlChar **namespaces, int attributeCount, int defaulted,
                  const xmlChar **attributes) {
  Guard &guard = guardOf(context);
  if (++guard.depth > kMaxElementDepth) return stop(context, "elements are nested too deeply");
  guard.start(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted, attributes);
}

void endElement(void *context, const xmlChar *localName, const xmlChar *prefix, const xmlChar *uri) {
  Guard &guard = guardOf(context);
  --guard.depth;
  guard.end(context, localName, prefix, uri);
}

struct ParserFree {
  void operator()(xmlParserCtxt *context) const {
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
  }
};

std::string lastError(xmlParserCtxt *context) {
  const xmlError *error = xmlCtxtGetLastError(context);
  std::string message = error != nullptr && error->message != nullptr ? error->message : "malformed XML";
  while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
  return message;
}

} // namespace

XMLDocument parse(BytesView xml) {
  checkMarkup(asText(xml));
  xmlInitParser();
  std::unique_ptr<xmlParserCtxt, ParserFree> context(
      xmlCreateMemoryParserCtxt(reinterpret_cast<const char *>(xml.data()), static_cast<int>(xml.size())));
  if (!context) throw std::bad_alloc();
  // HUGE lifts libxml2's 10 MB limit on one text node (a signed document travels base64-encoded in one);
  // the depth limit it also lifts is kept by the callbacks below. Entities are never substituted.
  xmlCtxtUseOptions(context.get(),
                    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  Guard guard;
  guard.start = context->sax->startElementNs;
  guard.end = context->sax->endElementNs;
  context->_private = &guard;
  context->sax->internalSubset = refuseDoctype;
  context->sax->externalSubset = refuseDoctype;
  context->sax->entityDecl = refuseEntity;
  context->sax->startElementNs = startElement;
  context->sax->endElementNs = endElement;

  xmlParseDocument(context.get());
  if (!guard.refusal.empty()) throw SigningError(guard.refusal);
  // An undeclared prefix is kept by libxml2 as part of the name, which no canonical form can express.
  if (!context->wellFormed || !context->nsWellFormed || context->myDoc == nullptr)
    throw SigningError(lastError(context.get()));
  XMLDocument document(context->myDoc);
  context->myDoc = nullptr;
  return document;
}

} // namespace XMLInput
