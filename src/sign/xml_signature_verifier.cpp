#include "xml_signature_verifier.h"

#include "exclusive_c14n.h"
#include "mapped_file.h"
#include "signature_verifier.h"
#include "xml_dsig_algorithms.h"
#include "xml_input.h"
#include "xml_query.h"
#include "xml_signing_time.h"

#include "asn1/der.h"
#include "asn1/platform_signature.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/localized.h"
#include "sign/cms_signer.h"

#include <map>

namespace SignatureVerifier {

namespace {

using XMLDSigAlgorithms::kBase64Transform;
using XMLDSigAlgorithms::kExclusiveC14N;

// Each reference costs a few XPath evaluations; a signature over more parts than this is not one we
// would ever be asked to check, while millions of them would keep the verifier busy for minutes.
constexpr std::size_t kMaxReferences = 1000;

std::string byLocalName(std::string_view name) { return "*[local-name()='" + std::string(name) + "']"; }

// The string value of the first node `expression` selects from `context`; empty when there is none.
std::string firstValue(xmlDoc *document, xmlNode *context, const std::string &expression) {
  const xmlNode *node = XMLQuery::first(document, context, expression);
  return node == nullptr ? std::string() : XMLQuery::stringValue(node);
}

// Digest algorithms named by the ending of an XML-DSig algorithm URI; SHA-256 for anything else.
DigestAlgorithm digestByEnding(std::string_view algorithm) {
  if (algorithm.ends_with("sha1")) return DigestAlgorithm::sha1;
  if (algorithm.ends_with("sha384")) return DigestAlgorithm::sha384;
  if (algorithm.ends_with("sha512")) return DigestAlgorithm::sha512;
  return DigestAlgorithm::sha256;
}

std::optional<X509Cert> signerCertificate(xmlDoc *document, xmlNode *signature) {
  const xmlNode *node = XMLQuery::first(document, signature, ".//" + byLocalName("X509Certificate"));
  if (node == nullptr) return std::nullopt;
  const auto der = base64Decode(XMLQuery::compactValue(node));
  if (!der) return std::nullopt;
  try {
    return X509Cert(*der);
  } catch (const DER::DERError &) {
    return std::nullopt;
  }
}

// The bytes all references of one signature may have canonicalised and hashed; SignedInfo gets the same
// bound on its own.
constexpr std::size_t kMaxReferencedBytes = 2 * XMLInput::kMaxDocumentBytes;

// libxml2's inclusive canonicalisation of an element visits every node of the document to decide which
// lie in the subtree; a few hundred such references to a document of a million nodes would keep the
// verifier busy for minutes, while this many visits take well under a second.
constexpr std::size_t kMaxInclusiveNodeVisits = 10'000'000;

// Same-document references. Elements are found by Id through one index of the document (what
// "//*[@Id='id']" selects, without a search per reference), and the bytes all references of one signature
// may have canonicalised and hashed are bounded, so that many references to one large element cannot
// keep the verifier busy.
class LocalReferences {
public:
  explicit LocalReferences(xmlDoc *document) : document_(document) {}

  // The digest of the bytes the reference to `id` covers, or nothing when no element has that Id or its
  // base64 cannot be decoded. Transforms are recognised by name only, as our own signer writes them.
  // Throws SigningError for an Id that cannot stand in the XPath literal and when a bound is passed.
  std::optional<Bytes> digestOf(std::string_view id, const std::vector<std::string> &transforms,
                                DigestAlgorithm algorithm) {
    xmlNode *element = byId(id);
    if (element == nullptr) return std::nullopt;
    const auto named = [&](std::string_view name) {
      return std::find(transforms.begin(), transforms.end(), name) != transforms.end();
    };
    std::string bytes;
    if (named(kBase64Transform)) {
      bytes = XMLQuery::compactValue(element);
      // Decoded bytes never outgrow their text, so they are written over it.
      const auto size = base64DecodeTo(bytes, reinterpret_cast<std::uint8_t *>(bytes.data()));
      if (!size) return std::nullopt;
      bytes.resize(*size);
    } else if (named(kExclusiveC14N)) {
      ExclusiveC14N::render(element, {}, bytes, budget_);
    } else {
      if (nodeCount_ > visitBudget_)
        throw SigningError("the references make the verifier visit more than " +
                           std::to_string(kMaxInclusiveNodeVisits) + " nodes");
      visitBudget_ -= nodeCount_;
      bytes = XMLQuery::subtreeC14N(document_, element, XML_C14N_1_0);
    }
    if (bytes.size() > budget_)
      throw SigningError("the references cover more than " + std::to_string(kMaxReferencedBytes) + " bytes");
    budget_ -= bytes.size();
    return digest(algorithm, asBytes(bytes));
  }

private:
  xmlNode *byId(std::string_view id) {
    // An XPath literal in single quotes cannot hold one.
    if (id.find('\'') != std::string_view::npos)
      throw SigningError("Invalid expression: //*[@Id='" + std::string(id) + "']");
    if (!ids_) index();
    const auto found = ids_->find(id);
    return found == ids_->end() ? nullptr : found->second;
  }

  // Every element's unqualified Id attribute, the first element in document order for each value; the
  // nodes passed on the way are what one inclusive canonicalisation visits.
  void index() {
    ids_.emplace();
    xmlNode *root = xmlDocGetRootElement(document_);
    for (xmlNode *node = root; node != nullptr;) {
      ++nodeCount_;
      if (node->type == XML_ELEMENT_NODE) {
        for (xmlAttr *attribute = node->properties; attribute != nullptr; attribute = attribute->next)
          if (attribute->ns == nullptr && xmlStrEqual(attribute->name, reinterpret_cast<const xmlChar *>("Id")))
            ids_->emplace(XMLQuery::stringValue(reinterpret_cast<xmlNode *>(attribute)), node);
        if (node->children != nullptr) {
          node = node->children;
          continue;
        }
      }
      while (node != root && node->next == nullptr) node = node->parent;
      node = node == root ? nullptr : node->next;
    }
  }

  xmlDoc *document_;
  std::optional<std::map<std::string, xmlNode *, std::less<>>> ids_;
  std::size_t nodeCount_ = 0;
  std::size_t budget_ = kMaxReferencedBytes;
  std::size_t visitBudget_ = kMaxInclusiveNodeVisits;
};

bool referenceMatches(xmlDoc *document, xmlNode *reference, const XMLResolver &external, LocalReferences &local) {
  const std::string uri = firstValue(document, reference, "@URI");
  const xmlNode *digestValue = XMLQuery::first(document, reference, byLocalName("DigestValue"));
  const std::string expected = digestValue == nullptr ? std::string() : XMLQuery::compactValue(digestValue);
  std::vector<std::string> transforms;
  for (const xmlNode *node : XMLQuery::select(document, reference, ".//" + byLocalName("Transform") + "/@Algorithm"))
    transforms.push_back(XMLQuery::stringValue(node));
  const std::string method = firstValue(document, reference, byLocalName("DigestMethod") + "/@Algorithm");

  const DigestAlgorithm algorithm = digestByEnding(method);
  std::optional<Bytes> found;
  if (!uri.starts_with('#')) {
    const std::optional<Bytes> content = external ? external(uri) : std::nullopt;
    if (content) found = digest(algorithm, *content);
  } else {
    found = local.digestOf(std::string_view(uri).substr(1), transforms, algorithm);
  }
  return found && base64Encode(*found) == expected;
}

// Whether every Reference of SignedInfo matches its content; a SignedInfo without any does not.
bool referencesMatch(xmlDoc *document, xmlNode *signedInfo, const XMLResolver &external) {
  const auto references = XMLQuery::select(document, signedInfo, byLocalName("Reference"));
  if (references.size() > kMaxReferences)
    throw SigningError("SignedInfo has more than " + std::to_string(kMaxReferences) + " references");
  LocalReferences local(document);
  bool all = !references.empty();
  for (xmlNode *reference : references) all = referenceMatches(document, reference, external, local) && all;
  return all;
}

std::string canonicalSignedInfo(xmlDoc *document, xmlNode *signedInfo) {
  const std::string method = firstValue(document, signedInfo, byLocalName("CanonicalizationMethod") + "/@Algorithm");
  if (!method.starts_with(kExclusiveC14N)) return XMLQuery::subtreeC14N(document, signedInfo, XML_C14N_1_0);
  std::string canonical;
  ExclusiveC14N::render(signedInfo, {}, canonical, kMaxReferencedBytes);
  return canonical;
}

} // namespace

void verifyXMLSignature(xmlNode *signature, xmlDoc *document, const XMLResolver &external, Result &result) {
  const auto certificate = signerCertificate(document, signature);
  if (!certificate) {
    result.error = localizedFormat("core_verify_cert_unreadable");
    return;
  }
  fillCertificate(result, *certificate);
  result.signingTime = XMLSigningTime::parse(firstValue(document, nullptr, "//" + byLocalName("SigningTime")));

  xmlNode *signedInfo = XMLQuery::first(document, signature, byLocalName("SignedInfo"));
  const xmlNode *valueNode = XMLQuery::first(document, signature, byLocalName("SignatureValue"));
  std::optional<Bytes> value = valueNode ? base64Decode(XMLQuery::compactValue(valueNode)) : std::nullopt;
  if (signedInfo == nullptr || signedInfo->type != XML_ELEMENT_NODE || !value) {
    result.error = localizedFormat("core_verify_structure_incomplete");
    return;
  }

  const bool contentMatches = referencesMatch(document, signedInfo, external);
  const std::string method = firstValue(document, signedInfo, byLocalName("SignatureMethod") + "/@Algorithm");
  const std::string signedBytes = canonicalSignedInfo(document, signedInfo);
  SignatureAlgorithm algorithm{SignatureAlgorithm::Scheme::rsaPkcs1v15, digestByEnding(method)};
  if (method.find("ecdsa") != std::string::npos) {
    algorithm.scheme = SignatureAlgorithm::Scheme::ecdsa;
    value = CMSSigner::ecdsaDER(*value);
  }
  const bool verified = PlatformSignature::verify(algorithm, certificate->publicKeyInfo, asBytes(signedBytes), *value);
  result.valid = verified && contentMatches;
  if (verified && !contentMatches) result.error = localizedFormat("core_verify_modified_after_signing");
}

Result verifyXML(BytesView xml) {
  Result result;
  try {
    const XMLDocument document = XMLInput::parse(xml);
    const auto signatures = XMLQuery::select(document.get(), nullptr, "//" + byLocalName("Signature"));
    if (signatures.empty() || signatures.back()->type != XML_ELEMENT_NODE) {
      result.error = localizedFormat("core_verify_no_xades");
      return result;
    }
    result.signatureCount = static_cast<int>(signatures.size());
    verifyXMLSignature(signatures.back(), document.get(), nullptr, result);
  } catch (const std::exception &error) {
    result.valid = false;
    result.error = localizedFormat("core_verify_failed", {description(error)});
  }
  return result;
}

Result verifyXML(const std::filesystem::path &xml) {
  try {
    const MappedFile file(xml);
    return verifyXML(file.bytes());
  } catch (const std::system_error &error) {
    Result result;
    result.error = localizedFormat("core_verify_failed", {error.what()});
    return result;
  }
}

} // namespace SignatureVerifier
