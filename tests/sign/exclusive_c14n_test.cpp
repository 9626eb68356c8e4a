/*
 * Renders single elements with ExclusiveC14N::render and compares the text byte for byte with
 * expected strings, with libxml2's own canonicaliser and with vector files on disk. `ours` and
 * `libxml2s` find the apex with the same XPath query, so one case table can drive both. Documents
 * come from XMLInput::parse, from readVector where a DTD must be accepted, or from hand-built
 * nodes where the tree has to be too deep. Further tests cover what render takes besides the apex:
 * the declarations already in force and a limit on the text it adds.
 */
#include "sign/exclusive_c14n.h"

#include "common/errors.h"
#include "sign/xml_input.h"
#include "sign/xml_query.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <filesystem>

namespace {

const std::filesystem::path kVectors = std::filesystem::path(VELMORA_SOURCE_DIR) / "tests/sign/data/xml-c14n";

// Passes no declarations in force, so the apex is written as if nothing had been output above it,
// and npos as the limit, which leaves the length unbounded in practice.
std::string ours(xmlDoc *document, const std::string &apex) {
  std::string out;
  ExclusiveC14N::render(XMLQuery::first(document, nullptr, apex), {}, out, std::string::npos);
  return out;
}

std::string libxml2s(xmlDoc *document, const std::string &apex) {
  return XMLQuery::subtreeC14N(document, XMLQuery::first(document, nullptr, apex), XML_C14N_EXCLUSIVE_1_0);
}

// `name` also becomes the last part of the test's name, so it must be unique in the table and hold
// just letters, digits and underscores.
struct Case {
  const char *name;
  const char *document;
  // An unprefixed name in XPath 1.0 matches only elements in no namespace, so elements that have
  // one are selected through local-name().
  const char *apex; // XPath of the element canonicalised
  // Attributes are ordered by namespace URI and then local name, but declarations by prefix. In
  // AttributesSortByNamespaceThenLocalName, a:a therefore comes last because urn:z sorts after
  // urn:b, while xmlns:a still comes before xmlns:b.
  const char *expected;
  bool libxml2Agrees = true; // false where our rules knowingly differ from libxml2's
};

// Each document is parsed as the verifier parses its input; the expected text is what exclusive
// canonicalisation requires, and libxml2's own implementation must say the same wherever it is meant to.
const Case kCases[] = {
    {"UnusedAncestorDeclarationsAreDropped",
     R"(<a:root xmlns:a="urn:a" xmlns:ds="urn:ds" xmlns="urn:default"><a:child>x</a:child></a:root>)",
     "//*[local-name()='child']", R"(<a:child xmlns:a="urn:a">x</a:child>)"},
    {"DefaultNamespaceFromAnAncestorIsWrittenOnTheApex", R"(<root xmlns="urn:d"><in><deeper/></in></root>)",
     "//*[local-name()='in']", R"(<in xmlns="urn:d"><deeper></deeper></in>)"},
    {"PrefixUsedByAChildIsDeclaredOnTheChild",
     R"(<x:props xmlns:x="urn:x" xmlns:ds="urn:ds"><ds:Digest>v</ds:Digest><ds:Digest/></x:props>)", "/*",
     R"(<x:props xmlns:x="urn:x"><ds:Digest xmlns:ds="urn:ds">v</ds:Digest><ds:Digest xmlns:ds="urn:ds"></ds:Digest></x:props>)"},
    {"AttributesSortByNamespaceThenLocalName",
     R"(<e xmlns:b="urn:b" xmlns:a="urn:z" z="1" b:c="2" a:a="3" a="4" b:a="5"/>)", "/*",
     R"(<e xmlns:a="urn:z" xmlns:b="urn:b" a="4" z="1" b:a="5" b:c="2" a:a="3"></e>)"},
    {"DeclarationsSortByPrefixWithTheDefaultFirst",
     R"(<p:e xmlns:p="urn:p" xmlns="urn:d"><q xmlns:z="urn:z" z:k="v"/></p:e>)", "//*[local-name()='q']",
     R"(<q xmlns="urn:d" xmlns:z="urn:z" z:k="v"></q>)"},
    {"TextEscapes", "<t>a &amp; b &lt; c &gt; d &#xD; e\tf\ng \"q\" 'a'</t>", "/*",
     "<t>a &amp; b &lt; c &gt; d &#xD; e\tf\ng \"q\" 'a'</t>"},
    {"AttributeEscapes", "<t v=\"a &amp; b &lt; c > d &quot; &#x9; &#xA; &#xD; 'x'\"/>", "/*",
     "<t v=\"a &amp; b &lt; c > d &quot; &#x9; &#xA; &#xD; 'x'\"></t>"},
    {"CDataBecomesEscapedText", "<t><![CDATA[<b> & \"c\"]]>tail</t>", "/*", "<t>&lt;b&gt; &amp; \"c\"tail</t>"},
    {"CommentsAreDropped", "<t>a<!-- gone -->b<u><!--x--></u></t>", "/*", "<t>ab<u></u></t>"},
    {"ProcessingInstructionsAreDropped", "<t>a<?pi data?>b</t>", "/*", "<t>ab</t>", false},
    {"NestedRedeclarationsOfOnePrefix",
     R"(<p:a xmlns:p="urn:1"><p:b xmlns:p="urn:2"><p:c xmlns:p="urn:1"/></p:b><p:b/></p:a>)", "/*",
     R"(<p:a xmlns:p="urn:1"><p:b xmlns:p="urn:2"><p:c xmlns:p="urn:1"></p:c></p:b><p:b></p:b></p:a>)"},
    {"DefaultNamespaceUndeclaredOnlyWhereOneIsInForce", R"(<a xmlns="urn:d"><b xmlns=""><c xmlns=""/></b></a><!-- -->)",
     "/*", R"(<a xmlns="urn:d"><b xmlns=""><c></c></b></a>)"},
    {"NoUndeclarationAtAnApexWithoutDefaultNamespace", R"(<r xmlns="urn:d"><x xmlns=""><y/></x></r>)",
     "//*[local-name()='x']", "<x><y></y></x>"},
    {"XmlAttributesAreWrittenButNeverDeclaredNorInherited",
     R"(<r xml:lang="en"><e xml:space="preserve" xml:lang="tr">ş</e></r>)", "//e",
     R"(<e xml:lang="tr" xml:space="preserve">ş</e>)"},
    {"WhitespaceIsKept", "<r>\n  <e a=\"1\"   b='2' >  </e>\n</r>", "/*", "<r>\n  <e a=\"1\" b=\"2\">  </e>\n</r>"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ExclusiveC14NCases : public testing::TestWithParam<Case> {};

TEST_P(ExclusiveC14NCases, MatchesTheStandardAndLibxml2) {
  const Case &c = GetParam();
  const XMLDocument document = XMLInput::parse(asBytes(c.document));
  EXPECT_EQ(ours(document.get(), c.apex), c.expected);
  // A case marked as differing must really differ. If libxml2 came to give the expected text, the
  // EXPECT_NE would fail and show that the flag is out of date.
  if (c.libxml2Agrees)
    EXPECT_EQ(libxml2s(document.get(), c.apex), c.expected);
  else
    EXPECT_NE(libxml2s(document.get(), c.apex), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Documents, ExclusiveC14NCases, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Published vectors. Two of the inputs carry a DTD for attribute defaults and types, which the
// verifier's loader refuses; they are read here with libxml2's defaults applied and nothing fetched.
XMLDocument readVector(const std::string &name) {
  // XML_PARSE_DTDATTR puts the DTD's default attributes into the tree, XML_PARSE_NOCDATA turns
  // CDATA sections into plain text nodes, and XML_PARSE_NONET forbids network access. A document
  // that cannot be parsed comes back null, so callers must test the result.
  const std::string text = readFile(kVectors / name);
  return XMLDocument(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA));
}

TEST(ExclusiveC14N, PublishedVectors) {
  const struct {
    const char *input;
    const char *apex;
    const char *expected;
  } vectors[] = {
      {"w3c-excc14n-ex2.2.1.input.xml", "//*[local-name()='elem2']", "w3c-excc14n-ex2.2.1.expected-exc.xml"},
      {"w3c-excc14n-ex2.2.3.input.xml", "//p", "w3c-excc14n-ex2.2.3.expected-exc.xml"},
      {"w3c-excc14n-ex2.4.input.xml", "//*[local-name()='elem2']", "w3c-excc14n-ex2.4.expected-exc.xml"},
      {"w3c-c14n-ex3.4-charmods.input.xml", "/*", "w3c-c14n-ex3.4-charmods.expected.xml"},
      {"libxml2-exc-test-0.input.xml", "(//*[local-name()='e6'])[1]", "libxml2-exc-test-0.expected-exc.xml"},
      {"merlin-exc-c14n-one.input-exc-signature.xml", "//*[@Id='to-be-signed']",
       "merlin-exc-c14n-one.expected-c14n-0-object.txt"},
      {"merlin-exc-c14n-one.input-exc-signature.xml", "//*[local-name()='SignedInfo']",
       "merlin-exc-c14n-one.expected-c14n-4-signedinfo.txt"},
  };
  for (const auto &vector : vectors) {
    // The expected file identifies the row, since one input file serves two rows with different
    // apexes.
    SCOPED_TRACE(vector.expected);
    const XMLDocument document = readVector(vector.input);
    ASSERT_TRUE(document);
    EXPECT_EQ(ours(document.get(), vector.apex), readFile(kVectors / vector.expected));
  }
}

// An InclusiveNamespaces prefix list is not supported: the output stays the plain exclusive form, never
// the one the list would give.
TEST(ExclusiveC14N, InclusiveNamespacesPrefixListIsIgnored) {
  const XMLDocument document = readVector("merlin-exc-c14n-one.input-exc-signature.xml");
  const std::string output = ours(document.get(), "//*[@Id='to-be-signed']");
  // The inequality alone would pass for any wrong output; the comparison after it pins the text to
  // the plain exclusive vector of the same element.
  EXPECT_NE(output, readFile(kVectors / "merlin-exc-c14n-one.expected-c14n-1-object-inclusivens.txt"));
  EXPECT_EQ(output, readFile(kVectors / "merlin-exc-c14n-one.expected-c14n-0-object.txt"));
}

// Declarations already in force from output ancestors are not repeated.
TEST(ExclusiveC14N, DeclarationsInForceAreNotRepeated) {
  const XMLDocument document = XMLInput::parse(asBytes(R"(<p:e xmlns:p="urn:p" xmlns="urn:d"><p:f/></p:e>)"));
  std::string out;
  // The binding of p passed in is the one the document has, so neither p:e nor p:f declares it
  // again. The document's xmlns="urn:d" is left out for another reason: no element here uses the
  // default namespace.
  ExclusiveC14N::render(xmlDocGetRootElement(document.get()), {{"p", "urn:p"}, {"", "urn:other"}}, out,
                        std::string::npos);
  EXPECT_EQ(out, R"(<p:e><p:f></p:f></p:e>)");
}

// libxml2 refuses relative namespace URIs; the refusal is an exception, and nothing is printed (the
// host's standard streams belong to the browser).
TEST(ExclusiveC14N, LibxmlRefusalIsAnExceptionAndSilent) {
  const XMLDocument document = XMLInput::parse(asBytes(R"(<r xmlns="relative/uri"/>)"));
  // Capture starts after the parse, so what is judged is the output of canonicalisation alone.
  // EXPECT_THROW does not leave the test on failure, so the capture is always ended by the line
  // that reads it.
  testing::internal::CaptureStderr();
  EXPECT_THROW(libxml2s(document.get(), "/*"), SigningError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExclusiveC14N, TreeDeeperThanTheParserAllowsIsRefused) {
  // The tree is built node by node because it must exceed the depth limit of XMLInput. Each node
  // is linked into the document as it is made, so freeing the document frees them too.
  XMLDocument document(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
  xmlNode *node = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("e"));
  xmlDocSetRootElement(document.get(), node);
  // The root is already one level, and the loop adds kMaxElementDepth more, which makes the tree
  // exactly one level too deep. With a limit of 3 it would add three children and end at four
  // levels.
  for (int depth = 1; depth <= XMLInput::kMaxElementDepth; ++depth)
    node = xmlNewChild(node, nullptr, reinterpret_cast<const xmlChar *>("e"), nullptr);
  std::string out;
  EXPECT_THROW(ExclusiveC14N::render(xmlDocGetRootElement(document.get()), {}, out, std::string::npos), SigningError);
}

// The output can outgrow the input many times over (a declaration repeated on every child, escaped
// text), so the bound is on what is written, counted from where the caller's text ends.
TEST(ExclusiveC14N, OutputBeyondTheLimitIsRefused) {
  // In the first case `o` does not use the prefix a, so each a:x must declare it anew: the 6
  // characters of <a:x/> become 47 in the output.
  const struct {
    const char *name;
    const char *document;
  } cases[] = {
      {"RepeatedDeclarations", R"(<r xmlns:a="urn:a-long-namespace-name"><o><a:x/><a:x/><a:x/></o></r>)"},
      {"EscapedText", "<o>&amp;&amp;&amp;&amp;<i>&lt;&lt;</i>&#xD;&#xD;</o>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const XMLDocument document = XMLInput::parse(asBytes(c.document));
    const xmlNode *apex = XMLQuery::first(document.get(), nullptr, "//*[local-name()='o']");
    // The unlimited rendering gives the exact length that the two limits below are set around.
    const std::string whole = ours(document.get(), "//*[local-name()='o']");
    const std::string before = "earlier text";
    std::string out = before;
    // A limit equal to the length must succeed although `out` already holds 12 characters, which
    // shows that the caller's text is not counted and is left in place.
    ExclusiveC14N::render(apex, {}, out, whole.size());
    EXPECT_EQ(out, before + whole);
    // render appends, so the text of the first call has to be removed before the second. One
    // character less than needed must then be refused.
    out = before;
    EXPECT_THROW(ExclusiveC14N::render(apex, {}, out, whole.size() - 1), SigningError);
  }
}
} // namespace
