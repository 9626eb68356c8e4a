// Every CMS and certificate in the third-party files either reads or is refused as malformed:
// nothing else may escape, and nothing may crash (the sanitizer build runs this too).
#include "asn1/cms_inspect.h"
#include "asn1/validity.h"
#include "asn1/x500.h"
#include "asn1/x509_cert.h"
#include "common/encoding.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(VELMORA_SOURCE_DIR) / "tests" / "asn1" / "data";
const fs::path kPdfData = fs::path(VELMORA_SOURCE_DIR) / "tests" / "pdf" / "data";

std::vector<fs::path> filesWithExtension(const fs::path &folder, const std::string &extension) {
  std::vector<fs::path> out;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `read`; true when it completed, false when it was refused as malformed. Any other exception
// fails the test.
template <typename Read> bool readsOrMalformed(Read read) {
  try {
    read();
    return true;
  } catch (const DER::DERError &) {
    return false;
  }
}

// Everything the system reads from a certificate.
void readCertificate(const X509Cert &cert) {
  readsOrMalformed([&] { X500::commonName(cert.subjectRaw); });
  readsOrMalformed([&] { X500::dotNetString(cert.issuerRaw); });
  readsOrMalformed([&] { X500::decimalSerial(cert.der); });
  readsOrMalformed([&] { SignatureVerifier::validity(cert); });
  cert.accessLocations("1.3.6.1.5.5.7.48.1");
  cert.accessLocations("1.3.6.1.5.5.7.48.2");
  cert.crlLocations();
  X509Cert::algorithm(cert.signatureAlgorithm);
}

struct Tally {
  int read = 0;
  int malformed = 0;
  int certificates = 0;
};

// A signature as received from outside: normalised from BER, then inspected.
void inspectCms(BytesView received, Tally &tally) {
  const bool ok = readsOrMalformed([&] {
    std::size_t position = 0;
    const Bytes cms = DER::reencode(received, position, 0);
    const auto certificates = CMSInspect::certificates(cms);
    for (const X509Cert &cert : certificates) readCertificate(cert);
    tally.certificates += static_cast<int>(certificates.size());
    CMSInspect::firstSignerInfo(cms);
    CMSInspect::signerCertificate(cms, certificates);
    CMSInspect::signatureTimestampToken(cms);
  });
  ++(ok ? tally.read : tally.malformed);
}

// The hexadecimal strings after /Contents in a PDF: the signature values of its signature fields.
// (A plain scan: std::regex recurses per character and overflows the stack on 32 KB strings.)
std::vector<Bytes> pdfSignatureContents(const std::string &pdf) {
  std::vector<Bytes> out;
  for (std::size_t at = pdf.find("/Contents"); at != std::string::npos; at = pdf.find("/Contents", at + 1)) {
    std::size_t open = at + 9;
    while (open < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[open]))) ++open;
    if (open >= pdf.size() || pdf[open] != '<') continue;
    const std::size_t close = pdf.find('>', open);
    if (close == std::string::npos) break;
    std::string hex;
    for (std::size_t i = open + 1; i < close; ++i)
      if (!std::isspace(static_cast<unsigned char>(pdf[i]))) hex += pdf[i];
    if (auto bytes = hexDecode(hex); bytes && !bytes->empty()) out.push_back(std::move(*bytes));
  }
  return out;
}

// The decoded contents of every X509Certificate element of an XML signature, with or without prefix.
std::vector<Bytes> xmlCertificates(const std::string &xml) {
  std::vector<Bytes> out;
  for (std::size_t at = xml.find("X509Certificate>"); at != std::string::npos;
       at = xml.find("X509Certificate>", at + 1)) {
    const std::size_t tag = xml.rfind('<', at);
    if (tag == std::string::npos || xml[tag + 1] == '/') continue; // an end tag
    const std::size_t start = at + 16;
    const std::size_t end = xml.find('<', start);
    if (end == std::string::npos) break;
    if (auto der = base64DecodeIgnoringOthers(std::string_view(xml).substr(start, end - start))) out.push_back(*der);
  }
  return out;
}

TEST(Corpus, SignedPdfContents) {
  Tally tally;
  int signatures = 0;
  for (const fs::path &file : filesWithExtension(kPdfData, ".pdf")) {
    SCOPED_TRACE(file.filename().string());
    for (const Bytes &contents : pdfSignatureContents(readFile(file))) {
      ++signatures;
      inspectCms(contents, tally);
    }
  }
  EXPECT_GE(signatures, 20) << "the signed PDFs hold this many signatures";
  EXPECT_GE(tally.read, 18) << "most of them read";
  EXPECT_GE(tally.certificates, 30);
  std::cout << signatures << " signatures: " << tally.read << " read, " << tally.malformed << " malformed, "
            << tally.certificates << " certificates\n";
}

TEST(Corpus, DetachedAndBerCms) {
  for (const fs::path &file : filesWithExtension(kData, ".p7m")) {
    SCOPED_TRACE(file.filename().string());
    Tally tally;
    const std::string bytes = readFile(file);
    inspectCms(asBytes(bytes), tally);
    EXPECT_EQ(tally.read, 1) << "the BER file normalises and reads";
    EXPECT_GE(tally.certificates, 1);
  }
}

TEST(Corpus, BerFileKeepsItsConstructedOctetString) {
  const std::string ber = readFile(kData / "dss-667-BER_reordered_prova.txt.p7m");
  std::size_t position = 0;
  const Bytes der = DER::reencode(asBytes(ber), position, 0);
  EXPECT_EQ(position, ber.size());
  EXPECT_NO_THROW(DER::parse(der)) << "definite lengths throughout";
  const auto signer = CMSInspect::signerCertificate(der, CMSInspect::certificates(der));
  EXPECT_TRUE(signer);
}

TEST(Corpus, XmlSignatureCertificates) {
  int certificates = 0, parsed = 0;
  for (const fs::path &file : filesWithExtension(kData, ".xml")) {
    SCOPED_TRACE(file.filename().string());
    for (const Bytes &der : xmlCertificates(readFile(file))) {
      ++certificates;
      if (readsOrMalformed([&] { readCertificate(X509Cert(der)); })) ++parsed;
      EXPECT_EQ(X509Cert::parseBundle(der).size(), 1u);
    }
  }
  EXPECT_GE(certificates, 10);
  EXPECT_EQ(parsed, certificates) << "the certificates of these files are well formed";
}

// Damaged variants of every corpus certificate: truncations and flipped bytes are refused as
// malformed or read, never anything else.
TEST(Corpus, DamagedCertificates) {
  for (const fs::path &file : filesWithExtension(kData, ".xml")) {
    for (const Bytes &der : xmlCertificates(readFile(file))) {
      for (std::size_t cut = 0; cut < der.size(); cut += 7)
        readsOrMalformed([&] { readCertificate(X509Cert(BytesView(der).first(cut))); });
      for (std::size_t at = 0; at < der.size(); at += 3) {
        Bytes flipped = der;
        flipped[at] ^= 0xFF;
        readsOrMalformed([&] { readCertificate(X509Cert(flipped)); });
        X509Cert::parseBundle(flipped);
      }
    }
  }
}

} // namespace
