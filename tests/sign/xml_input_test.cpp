/*
 * Drives the XML reading layer with documents built to exhaust or mislead a parser, and with
 * documents that sit exactly at its limits. Refusals are mostly observed through
 * SignatureVerifier::verifyXML, which must turn them into a Result with an error text, while
 * acceptance is observed through XMLInput::parse, which throws on failure. The builders take their
 * sizes from the limits' own constants, so the tests follow when a limit is changed. A loopback
 * listener serves the hostile cases and shows afterwards whether anything tried to fetch from it.
 */
#include "sign/xml_input.h"

#include "common/errors.h"
#include "common/localized.h"
#include "sign/xml_signature_verifier.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace {

// With an empty argument this is the part of the message before its detail. Comparing with
// starts_with works only while the detail comes last in the message.
std::string failedPrefix() { return localizedFormat("core_verify_failed", {""}); }

std::string repeated(const std::string &piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each element lies inside the one before it: nested(2) is <e><e></e></e>, two levels deep.
std::string nested(int depth) { return repeated("<e>", depth) + repeated("</e>", depth); }

// The names a0, a1 and so on are distinct, because a repeated attribute is malformed XML and would
// be refused for that and not for the count.
std::string attributes(std::size_t count) {
  std::string out = "<e";
  for (std::size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
  return out + "/>";
}

// Each sibling carries a single declaration, so the number per element stays at one and only the
// total over the document grows.
std::string namespaceDeclarations(std::size_t count) {
  std::string out = "<r>";
  for (std::size_t i = 0; i < count; ++i) out += "<e xmlns:p" + std::to_string(i) + "=\"urn:x\"/>";
  return out + "</r>";
}

// A loopback listener that nobody should ever connect to.
class Listener {
public:
  Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    // The port stays zero, which lets the kernel choose a free one; getsockname then reads it back
    // for url(). Parallel test runs therefore do not collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(socket_); }
  std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The kernel completes a connection before accept is called, so a client that came earlier is
  // still queued here. The socket does not block, so with an empty queue accept fails at once and
  // the answer is false. A call takes one connection off the queue.
  bool wasContacted() const {
    const int connection = ::accept(socket_, nullptr, nullptr);
    if (connection >= 0) ::close(connection);
    return connection >= 0;
  }

private:
  int socket_;
  std::uint16_t port_ = 0;
};

// Documents that try entities, outside fetches, deep nesting, markup built to make the parser's checks
// quadratic, or encodings the markup bounds cannot see through: each is refused as unverifiable, and
// nothing is fetched.
TEST(XMLInput, HostileDocumentsAreRefused) {
  TempDir dir;
  // The file really exists, so a parser that followed the entity would find the marker, and the
  // marker could then show up in the error text.
  const auto secret = writeFile(dir / "secret.txt", "TOP-SECRET-MARKER");
  const Listener listener;
  // Each level repeats the one below ten times: lol1 is ten copies of "lol", and lol9 a billion
  // copies or 3 GB. It is used in an attribute and in element text, since either place would
  // expand it.
  const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)"
                             R"(<!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">)"
                             R"(<!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">)"
                             R"(<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">)"
                             R"(<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">)"
                             R"(<!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">)"
                             R"(<!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">)"
                             R"(<!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">)"
                             R"(<!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">)"
                             R"(<!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">)"
                             R"(]><Signature a="&lol9;">&lol9;</Signature>)";
  // Sizes are one past a limit where a limit is meant. In DeepNesting the extra level is the
  // enclosing Signature element. The UTF-16 text needs its explicit length of 24, twelve
  // characters of two bytes, because the string would otherwise end at the first zero byte.
  const struct {
    const char *name;
    std::string document;
  } cases[] = {
      {"BillionLaughs", laughs},
      {"ExternalEntityToAFile",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><Signature>&x;</Signature>"},
      {"ExternalEntityOverHttp",
       "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + listener.url("/x") + "\">]><Signature>&x;</Signature>"},
      {"ExternalDTD", "<!DOCTYPE r SYSTEM \"" + listener.url("/x.dtd") + "\"><Signature/>"},
      {"ParameterEntity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + listener.url("/p") + "\"> %p;]><Signature/>"},
      {"UndeclaredEntity", "<Signature>&x;</Signature>"},
      {"UndeclaredPrefix", "<ds:Signature/>"},
      {"DeepNesting", "<Signature>" + nested(XMLInput::kMaxElementDepth) + "</Signature>"},
      {"ManyAttributesOnOneElement",
       "<Signature>" + attributes(XMLInput::kMaxAttributesPerElement + 1) + "</Signature>"},
      {"AttributeBomb", attributes(100'000)},
      {"ManyNamespaceDeclarations", namespaceDeclarations(XMLInput::kMaxNamespaceDeclarations + 1)},
      {"Utf16", std::string("<\0S\0i\0g\0n\0a\0t\0u\0r\0e\0/\0>\0", 24)},
      {"EbcdicDeclared", "<?xml version=\"1.0\" encoding=\"IBM037\"?><Signature/>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = SignatureVerifier::verifyXML(asBytes(c.document));
    EXPECT_FALSE(result.valid);
    EXPECT_TRUE(result.error.starts_with(failedPrefix())) << result.error;
    EXPECT_EQ(result.error.find("TOP-SECRET"), std::string::npos);
  }
  // One check after the loop covers all three cases that point at the listener.
  EXPECT_FALSE(listener.wasContacted());
}

// The limits refuse only what passes them: documents at each limit, and ASCII-compatible encodings, are
// read.
TEST(XMLInput, DocumentsAtTheLimitsAreRead) {
  // Byte 0xFE is ş in ISO-8859-9. libxml2 holds text as UTF-8, so the comparison below proves that
  // the declared encoding was applied.
  const std::string latin5 = "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?><r>\xFE</r>";
  // The last document opens with a UTF-8 byte order mark and puts '>', '=' and text that looks
  // like attributes inside values, a comment, a CDATA section and a processing instruction. None
  // of that is markup, and it must not upset the counting.
  for (const std::string &document :
       {nested(XMLInput::kMaxElementDepth), attributes(XMLInput::kMaxAttributesPerElement),
        namespaceDeclarations(XMLInput::kMaxNamespaceDeclarations), latin5,
        std::string("\xEF\xBB\xBF<r a='>' b=\"=\"><!-- <x a=1 b=2> --><![CDATA[<y c=3>]]><?p d=4?></r>")}) {
    EXPECT_NO_THROW(XMLInput::parse(asBytes(document))) << document.substr(0, 80);
  }
  const XMLDocument document = XMLInput::parse(asBytes(latin5));
  EXPECT_STREQ(reinterpret_cast<const char *>(xmlDocGetRootElement(document.get())->children->content), "ş");
}

// libxml2 makes no parser for empty input; that is malformed XML, not a lack of memory.
TEST(XMLInput, EmptyDocumentIsMalformed) { EXPECT_THROW(XMLInput::parse({}), SigningError); }

// A file larger than any request can carry is refused before it is read.
TEST(XMLInput, OversizedFileIsRefused) {
  TempDir dir;
  const auto file = dir / "huge.xml";
  writeFile(file, "<r>");
  // Stretches three bytes of text to one byte past the limit; the added bytes read as zeros, so no
  // large buffer is needed to make the file.
  std::filesystem::resize_file(file, XMLInput::kMaxDocumentBytes + 1);
  const auto result = SignatureVerifier::verifyXML(file);
  EXPECT_TRUE(result.error.starts_with(failedPrefix())) << result.error;
}

} // namespace
