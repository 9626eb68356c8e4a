#include "signing_commands.h"

#include "card_signer.h"
#include "certificate_reading.h"
#include "memory_release.h"
#include "replies.h"
#include "request_arguments.h"

#include "asn1/validity.h"
#include "asn1/x509_cert.h"
#include "card/pkcs11.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/json_access.h"
#include "common/json_write.h"
#include "common/localized.h"
#include "common/time_format.h"
#include "common/utf8.h"
#include "common/workspace.h"
#include "pdf/pades_preparation.h"
#include "pdf/pades_signer.h"
#include "pdf/pdf_stamp.h"
#include "pdf/qr_matrix.h"
#include "sign/cms_signer.h"
#include "sign/pdf_ltv.h"
#include "sign/validation_data.h"
#include "sign/xades_signer.h"

#include <ctime>
#include <fstream>

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

constexpr std::size_t kDigestBytes = 32;

// The six lines of the stamp's QR code.
std::string qrText(const SignerIdentity &signer, const X509Cert &certificate, Clock::time_point now) {
  return "ELEKTRONİK İMZA\n"
         "İmzalayan: " +
         signer.ownerName + "\n" + "Sertifika S/N: " + CardTypes::hex(certificate.serialMagnitude) + "\n" +
         "Geçerlilik: " + TimeFormat::localDay(PadesSigner::notAfter(certificate.der)) + "\n" +
         "İmza tarihi: " + TimeFormat::localMinute(std::chrono::floor<std::chrono::seconds>(now)) + "\n" +
         "5070 sayılı Kanun'a göre imzalanmıştır.";
}

// A plain write of a job's input file.
void writeInput(const fs::path &file, BytesView data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
}

// The long-term level a PAdES request asks for.
enum class LongTerm { none, lt, lta };

LongTerm longTermLevel(const boost::json::object &request) {
  const std::string level = upperCased(text(request, "level"));
  return level == "LTA" ? LongTerm::lta : level == "LT" ? LongTerm::lt : LongTerm::none;
}

// What a request asks for beyond the signature itself.
struct Levels {
  bool timestamp;
  LongTerm longTerm;
};

// Once the update is prepared (with its own copy of the bytes) the document is released. The copy keeps
// room for the long-term updates asked for, so that they grow the file in place.
Bytes padesSignature(DocumentArgument &pdf, const SignerIdentity &signer, Levels levels, TimestampOutcome &outcome) {
  const Clock::time_point now = Clock::now();
  const X509Cert certificate(signer.certificateDER);
  const auto qr = QRMatrix::matrix(qrText(signer, certificate, now));
  PdfIncremental::Request request{
      .appearance = {},
      .signerName = signer.ownerName,
      .signingTime = now,
      .stampContent = PdfStamp::appearanceContent(signer.ownerName, qr, now),
      .handImage = std::nullopt,
      .spareCapacity = levels.longTerm == LongTerm::none ? 0 : PdfLtv::usualGrowth(levels.longTerm == LongTerm::lta)};
  PdfIncremental::PreparedPdf prepared = PdfIncremental::prepare(pdf.bytes(), request);
  pdf.release();
  // The signature covers everything but the /Contents placeholder; hashed in place.
  const BytesView data = prepared.data;
  const auto &range = prepared.byteRange;
  const Bytes cms = CMSSigner::sign(
      {.content = {data.subspan(0, static_cast<std::size_t>(range[1])),
                   data.subspan(static_cast<std::size_t>(range[2]), static_cast<std::size_t>(range[3]))},
       .certificateDER = signer.certificateDER,
       .isEC = signer.isEC,
       .timestamp = levels.timestamp,
       .signingTime = now,
       .timestampOutcome = &outcome,
       .signHash = signer.signHash});
  return std::move(prepared).filled(cms);
}

Bytes cadesSignature(BytesView content, const SignerIdentity &signer, bool timestamp, TimestampOutcome &outcome) {
  return CMSSigner::sign({.content = {content},
                          .certificateDER = signer.certificateDER,
                          .isEC = signer.isEC,
                          .timestamp = timestamp,
                          .signingTime = Clock::now(),
                          .timestampOutcome = &outcome,
                          .signHash = signer.signHash});
}

boost::json::object signedReply(BytesView output, const SignerIdentity &signer) {
  return {{"ok", true},
          {"signed_base64", base64JsonString(output)},
          {"document_hash", hash(output)},
          {"signer", signer.ownerName},
          {"size", output.size()}};
}

// XML is signed exactly as sent: text that is not UTF-8 would be signed as replacement characters,
// which is not the caller's document.
std::string_view xmlText(BytesView data) {
  const std::string_view xml = asText(data);
  if (repairedUtf8(xml)) throw HostError(localizedFormat("host_xml_not_utf8"), "ERROR");
  return xml;
}

std::string signedXml(std::string_view xml, const SignerIdentity &signer) {
  return XAdESSigner::sign(std::string(xml), signer.certificateDER, signer.isEC, Clock::now(), signer.signHash);
}

Bytes readFile(const fs::path &file) {
  Bytes out(fs::file_size(file));
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!in) throw fs::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
  return out;
}

// What a failure says: the localized message where there is one.
std::string_view description(const std::exception &error) {
  const auto *described = dynamic_cast<const MessageError *>(&error);
  return described ? std::string_view(described->message()) : std::string_view(error.what());
}

// The file a long-term request answers with, the level it reached and what is missing.
struct LongTermResult {
  Bytes file;
  std::string level;
  boost::json::array missing;
};

// Raises the signed PDF, already in `output`, to the long-term level asked for. A failure of this step
// never fails the signing: the signature stands as written, and the result says which level it reached
// and why the long-term data is missing. The signed bytes are handed over rather than copied; on
// failure they are read back from `output`.
LongTermResult withLongTermData(Bytes signedPdf, bool archive, bool timestampAdded, const fs::path &output) {
  try {
    PdfLtv::Result result = PdfLtv::add(std::move(signedPdf), archive, ValidationData::Network::internet(), {});
    writeFileAtomically(output, asText(result.data));
    return {std::move(result.data), "PAdES-" + result.level,
            boost::json::array(result.missing.begin(), result.missing.end())};
  } catch (const std::exception &error) {
    LongTermResult fallback{{}, timestampAdded ? "PAdES-B-T" : "PAdES-B-B", {}};
    std::string reason(description(error));
    // The signature was made and stays in `output`; should it not read back, that failure is what the
    // reply names, rather than failing the command.
    try {
      fallback.file = readFile(output);
    } catch (const std::exception &readError) {
      reason = description(readError);
    }
    fallback.missing.emplace_back(localizedFormat("core_ltv_add_failed", {reason}));
    return fallback;
  }
}

// PAdES and CAdES keep the document and the result in a private working folder that is removed on
// every path.
boost::json::object cmsSignature(const std::string &format, DocumentArgument &data, const SignerIdentity &signer,
                                 Levels levels) {
  TimestampOutcome outcome;
  Workspace workspace;
  const bool pades = format == "PADES";
  const fs::path input = workspace.directory() / (pades ? "input.pdf" : "input.p7s");
  const fs::path output = workspace.directory() / (pades ? "output.pdf" : "output.p7s");
  writeInput(input, data.bytes());
  Bytes result = pades ? padesSignature(data, signer, levels, outcome)
                       : cadesSignature(data.bytes(), signer, levels.timestamp, outcome);
  data.release();
  writeFileAtomically(output, asText(result));
  std::optional<LongTermResult> longTerm;
  if (pades && levels.longTerm != LongTerm::none) {
    longTerm = withLongTermData(std::move(result), levels.longTerm == LongTerm::lta, outcome.added, output);
    result = std::move(longTerm->file);
  }
  // The space the request freed seldom takes the reply: the reply is larger than the request's
  // document, and network exchanges (the time-stamp, the long-term data) leave small blocks inside it.
  // What is free goes back to the system before the reply is built, so that it is not held alongside.
  releaseFreedMemory();

  boost::json::object reply = signedReply(result, signer);
  if (outcome.requested) {
    const char *kinds[2][2] = {{"CADES-BES", "CADES-T"}, {"PADES-B-B", "PADES-B-T"}};
    reply["format"] = kinds[pades][outcome.added];
    if (!outcome.added) {
      reply["timestampMissing"] = true;
      reply["timestampError"] = outcome.error.value_or("");
    }
  }
  if (longTerm) {
    reply["level"] = longTerm->level;
    reply["long_term_missing"] = std::move(longTerm->missing);
  }
  workspace.dispose();
  return reply;
}

} // namespace

boost::json::object certificate() {
  const Bytes der = Pkcs11::certificate().der();
  const X509Cert cert = readCardCertificate(der);
  std::string notAfter;
  try {
    notAfter = TimeFormat::isoUtc(SignatureVerifier::validity(cert).notAfter);
  } catch (const DER::DERError &) {
  }
  return {{"ok", true},
          {"certificate_base64", base64Encode(der)},
          {"subject", nameText(cert.subjectRaw)},
          {"issuer", nameText(cert.issuerRaw)},
          {"serial", CardTypes::hex(cert.serialMagnitude)},
          {"not_after", notAfter}};
}

boost::json::object signHash(boost::json::object &request) {
  const Pin pin = takePin(request, "pin");
  const Bytes digest = base64Argument(request, "digest_base64");
  if (digest.size() != kDigestBytes)
    throw HostError(localizedFormat("host_digest_length", {std::to_string(digest.size())}), "ERROR");
  requirePIN(pin);

  const CardCertificate card = Pkcs11::certificate();
  const Bytes &der = card.der();
  readCardCertificate(der);
  Pkcs11::ensureValid(der, Clock::now());
  const Bytes signature = Pkcs11::signHash(digest, pin);
  const bool isEC = card.isEC();
  return {{"ok", true},
          {"signature_base64", base64Encode(signature)},
          {"certificate_base64", base64Encode(der)},
          {"algorithm", isEC ? "ECDSA_SHA256" : "RSA_SHA256"},
          {"signature_encoding", isEC ? "IEEE_P1363" : "PKCS1_V15"}};
}

boost::json::object sign(boost::json::object &request, RequestDocuments &documents) {
  const std::string format = upperCased(text(request, "format"));
  Pin pin = takePin(request, "pin");
  DocumentArgument data(request, documents, "data_base64");
  const bool timestamp = flag(request, "timestamp", true);
  if (data.bytes().empty()) throw HostError(localizedFormat("host_sign_data_empty"), "ERROR");
  requirePIN(pin);
  const std::string_view xml = format == "XADES" ? xmlText(data.bytes()) : std::string_view();
  const SignerIdentity signer = cardSigner(std::move(pin));
  if (format == "XADES") return signedReply(asBytes(signedXml(xml, signer)), signer);
  if (format != "PADES" && format != "CADES")
    throw HostError(localizedFormat("host_format_unsupported", {format}), "ERROR");
  return cmsSignature(format, data, signer, {timestamp, longTermLevel(request)});
}

boost::json::object signPrescription(boost::json::object &request) {
  std::string prescription = text(request, "recete");
  Pin pin = takePin(request, "pin");
  // Some callers put a "1" before the base64 text; a "1" that starts a line of its own is data.
  if (prescription.size() >= 2 && prescription[0] == '1' && prescription[1] != '\n') prescription.erase(0, 1);
  if (prescription.empty()) throw HostError("Reçete (base64) boş.", "ERROR");
  const auto xml = base64DecodeIgnoringOthers(prescription);
  if (!xml) throw HostError("Geçersiz base64: recete", "ERROR");
  // Text of spaces or stray characters decodes to nothing; an empty prescription is never signed.
  if (xml->empty()) throw HostError(localizedFormat("host_recete_decoded_empty"), "ERROR");
  const std::string_view xmlTextSent = xmlText(*xml);
  const SignerIdentity signer = cardSigner(std::move(pin));
  return {{"ok", true}, {"imzaliXmlBase64", base64Encode(asBytes(signedXml(xmlTextSent, signer)))}};
}
