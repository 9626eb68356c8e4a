#include "verify_command.h"

#include "request_arguments.h"

#include "common/digest.h"
#include "common/errors.h"
#include "common/json_access.h"
#include "common/localized.h"
#include "common/time_format.h"
#include "common/workspace.h"
#include "sign/signature_verifier.h"
#include "sign/xml_signature_verifier.h"

#include <filesystem>
#include <future>
#include <optional>

namespace fs = std::filesystem;

namespace {

using SignatureVerifier::Result;

fs::path signedFileName(const std::string &format) {
  if (format == "PADES") return "signed.pdf";
  if (format == "CADES") return "signed.p7s";
  if (format == "XADES") return "signed.xml";
  return "signed.bin";
}

void writeWorkingFile(const fs::path &file, BytesView data) { writeFileAtomically(file, asText(data)); }

// The verifier's companion: writes the working files (the document, and for CADES its content once
// there is one) and hashes the document for the reply.
std::string writeAndHash(const fs::path &directory, const std::string &format, BytesView document, BytesView content) {
  writeWorkingFile(directory / signedFileName(format), document);
  if (format == "CADES" && !content.empty()) writeWorkingFile(directory / "original.bin", content);
  return hash(document);
}

// The verifiers check the bytes the request already holds, decoded in place, rather than reading the
// working files back: the same bytes, and a large document is then in memory once, its ranges hashed
// where they lie.
Result verifyDocument(const std::string &format, BytesView document, BytesView content) {
  if (format == "PADES") return SignatureVerifier::verifyPDF(document);
  if (format == "CADES") {
    if (content.empty()) throw HostError(localizedFormat("host_verify_original_required"), "ERROR");
    return SignatureVerifier::verifyCAdES(document, content);
  }
  if (format == "XADES") return SignatureVerifier::verifyXML(document);
  throw HostError(localizedFormat("host_format_unsupported", {format}), "ERROR");
}

std::string isoOrEmpty(const std::optional<std::chrono::sys_seconds> &time) {
  return time ? TimeFormat::isoUtc(*time) : std::string();
}

boost::json::object reply(const Result &result, const std::string &documentHash) {
  return {{"ok", true},
          {"valid", result.valid},
          {"signature_count", result.signatureCount},
          {"signer", result.signerName},
          {"issuer", result.issuer},
          {"serial", result.serial},
          {"signed_at", isoOrEmpty(result.signingTime)},
          {"certificate_expires", isoOrEmpty(result.certificateNotAfter)},
          {"certificate_in_date", result.certificateInValidity},
          {"error", result.error},
          {"document_hash", documentHash}};
}

} // namespace

boost::json::object verify(boost::json::object &request, RequestDocuments &documents) {
  const std::string format = upperCased(text(request, "format"));
  DocumentArgument data(request, documents, "data_base64");
  DocumentArgument original(request, documents, "original_base64");
  if (data.bytes().empty()) throw HostError(localizedFormat("host_verify_data_empty"), "ERROR");

  Workspace workspace;
  // The verifier does not read the files back, so they are written on a second thread while it works.
  // A write error still ends the command, ahead of any error of the verification.
  auto companion = std::async(std::launch::async, writeAndHash, workspace.directory(), std::cref(format), data.bytes(),
                              original.bytes());
  Result result;
  try {
    result = verifyDocument(format, data.bytes(), original.bytes());
  } catch (...) {
    companion.get();
    throw;
  }
  const std::string documentHash = companion.get();
  boost::json::object answer = reply(result, documentHash);
  workspace.dispose();
  return answer;
}
