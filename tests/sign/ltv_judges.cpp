/*
 * Runs qpdf, openssl and pdfsig on files and turns their exit status and log into values a test
 * can compare. Data handed over as bytes is first written to a temporary directory that lives as
 * long as the call. Signatures are located by a regular expression over the raw file: byteRanges
 * finds the ranges, contents decodes the hex string in the gap, and the time-stamp check and
 * contentsSha1 build on both. The validation store is instead read from qpdf's JSON, in which
 * readDss follows the references.
 */
#include "ltv_judges.h"

#include "common/digest.h"
#include "common/encoding.h"
#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;
namespace json = boost::json;

namespace LtvJudges {

namespace {

// The status goes in front of the log, so callers can test for "0: " and a report returned on
// failure also shows how the program ended.
std::string run(const std::vector<std::string> &command, const fs::path &log) {
  const int status = runProgram(command, log);
  return std::to_string(status) + ": " + readFile(log);
}

// A null pointer, which if_contains gives for an absent key, and a value that is not an array both
// yield an empty list.
std::vector<std::string> refs(const json::value *array) {
  std::vector<std::string> out;
  if (array && array->is_array())
    for (const auto &item : array->as_array()) out.emplace_back(item.as_string());
  return out;
}

// The key names are parameters because the store uses /Certs, /OCSPs and /CRLs while a VRI entry
// uses the singular /Cert, /OCSP and /CRL.
RefLists lists(const json::object &dict, const char *certs, const char *ocsps, const char *crls) {
  return {refs(dict.if_contains(certs)), refs(dict.if_contains(ocsps)), refs(dict.if_contains(crls))};
}

// One `[0 a b c]` per signature, in file order.
std::vector<std::array<std::size_t, 4>> byteRanges(BytesView pdf) {
  static const std::regex range(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
  std::vector<std::array<std::size_t, 4>> out;
  const std::string_view text = asText(pdf);
  for (std::cregex_iterator it(text.data(), text.data() + text.size(), range), end; it != end; ++it)
    out.push_back({std::stoul((*it)[1]), std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4])});
  return out;
}

// range[1] is the offset of `<` and range[2] the offset just after `>`. For [0 10 16 n] the digits
// are the 16 - 10 - 2 = 4 characters from offset 11. range[2] must be at least range[1] + 2, or
// the unsigned length wraps.
Bytes contents(BytesView pdf, const std::array<std::size_t, 4> &range) {
  return hexDecode(asText(pdf.subspan(range[1] + 1, range[2] - range[1] - 2))).value();
}

} // namespace

// Throws std::out_of_range for a reference that readDss did not load. It loads what the store's
// own arrays name, not what appears solely in a VRI entry.
std::vector<Bytes> Dss::items(const std::vector<std::string> &list) const {
  std::vector<Bytes> out;
  for (const auto &ref : list) out.push_back(streams.at(ref));
  return out;
}

Dss readDss(const fs::path &pdf) {
  TempDir work;
  // Inline stream data arrives as base64 in the JSON, and the generalized decode level undoes
  // filters such as Flate, so the bytes can be compared with the original certificates.
  const int status = runProgram({"qpdf", "--json", "--json-key=qpdf", "--json-stream-data=inline",
                                 "--decode-level=generalized", pdf.string(), (work / "out.json").string()},
                                work / "log.txt");
  EXPECT_EQ(status, 0) << readFile(work / "log.txt");
  const json::value root = json::parse(readFile(work / "out.json"));
  const json::object &objects = root.at("qpdf").at(1).as_object();
  // Follows one reference: "5 0 R" is looked up as "obj:5 0 R", giving the object's value or, for
  // a stream, its dictionary. Anything but a string is returned as it is. The results refer into
  // `root`, which must stay alive.
  const auto value = [&](const json::value &entry) -> const json::value & {
    if (!entry.is_string()) return entry;
    const json::object &object = objects.at("obj:" + std::string(entry.as_string())).as_object();
    return object.contains("value") ? object.at("value") : object.at("stream").at("dict");
  };
  const json::object &catalog = value(objects.at("trailer").at("value").at("/Root")).as_object();
  Dss dss;
  const json::value *entry = catalog.if_contains("/DSS");
  if (!entry) return dss;
  if (entry->is_string()) dss.ref = std::string(entry->as_string());
  const json::object &store = value(*entry).as_object();
  dss.lists = lists(store, "/Certs", "/OCSPs", "/CRLs");
  for (const auto *list : {&dss.lists.certs, &dss.lists.ocsps, &dss.lists.crls})
    for (const auto &ref : *list)
      dss.streams[ref] =
          base64Decode(std::string(objects.at("obj:" + ref).at("stream").at("data").as_string())).value();
  // Both the VRI dictionary and its entries may be direct or referenced, so each goes through
  // `value`. substr(1) drops the slash of the key: "/OLD" becomes "OLD".
  if (const json::value *vri = store.if_contains("/VRI"))
    for (const auto &[key, item] : value(*vri).as_object())
      dss.vri[std::string(key).substr(1)] = lists(value(item).as_object(), "/Cert", "/OCSP", "/CRL");
  return dss;
}

std::string qpdfProblems(const fs::path &pdf) {
  TempDir work;
  // qpdf exits with a non-zero status for mere warnings too, so those are also reported as
  // problems.
  if (runProgram({"qpdf", "--check", pdf.string()}, work / "log.txt") == 0) return "";
  return readFile(work / "log.txt");
}

std::string ocspStatus(BytesView response, const std::string &stem) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  writeFile(work / "response.der", asText(response));
  // openssl builds the certificate ID from the issuer given before -cert, so that order matters.
  // -no_nonce is there because a stored response answers no request of this run.
  const std::string report =
      run({"openssl", "ocsp", "-respin", (work / "response.der").string(), "-CAfile", pki.file("chain.pem").string(),
           "-issuer", pki.file("issuing.pem").string(), "-cert", pki.file(stem + ".pem").string(), "-no_nonce"},
          work / "log.txt");
  // The status is read only once the response's signature has been accepted. The + 2 below skips
  // the colon and space, so ": good" is returned as "good"; any other status gives the whole
  // report.
  if (report.find("Response verify OK") == std::string::npos) return report;
  for (const char *status : {": good", ": revoked"})
    if (report.find(status) != std::string::npos) return status + 2;
  return report;
}

bool crlVerifies(BytesView crl) {
  const TestPKI &pki = TestPKI::shared();
  TempDir work;
  writeFile(work / "list.crl", asText(crl));
  const std::string report = run({"openssl", "crl", "-inform", "DER", "-in", (work / "list.crl").string(), "-CAfile",
                                  pki.file("chain.pem").string(), "-noout"},
                                 work / "log.txt");
  // The text is required besides status zero, so a run that merely managed to read the CRL does
  // not count.
  return report.starts_with("0: ") && report.find("verify OK") != std::string::npos;
}

std::string documentTimestampProblems(BytesView pdf) {
  const TestPKI &pki = TestPKI::shared();
  const auto ranges = byteRanges(pdf);
  if (ranges.empty()) return "no /ByteRange";
  const auto &range = ranges.back();
  Bytes token = contents(pdf, range);
  // The token is followed by the placeholder's zero padding; keep the DER element alone.
  if (token.size() < 4 || token[0] != 0x30 || token[1] != 0x82) return "token is not a long SEQUENCE";
  // The form 0x82 has two big-endian length octets after a header of 4 bytes in total: 30 82 01 00
  // gives 256 + 4 = 260 bytes.
  token.resize((std::size_t{token[2]} << 8 | token[3]) + 4);
  TempDir work;
  writeFile(work / "token.der", asText(token));
  // The signed data is the file without its /Contents string: the first range[1] bytes, then
  // range[3] bytes from range[2]. The first range is taken to start at 0.
  writeFile(work / "covered.bin",
            std::string(asText(pdf.first(range[1]))) + std::string(asText(pdf.subspan(range[2], range[3]))));
  // -token_in says that the input is a bare token and not a full time-stamp response. Only the
  // root is trusted; the chain just helps to build the path.
  const std::string report = run({"openssl", "ts", "-verify", "-data", (work / "covered.bin").string(), "-token_in",
                                  "-in", (work / "token.der").string(), "-CAfile", pki.file("root.pem").string(),
                                  "-untrusted", pki.file("chain.pem").string()},
                                 work / "log.txt");
  return report.starts_with("0: ") && report.find("Verification: OK") != std::string::npos ? "" : report;
}

std::string pdfsig(const fs::path &pdf) {
  TempDir work;
  runProgram({"pdfsig", pdf.string()}, work / "log.txt");
  return readFile(work / "log.txt");
}

// The hash covers the whole decoded string with its padding. An index beyond the last signature
// throws std::out_of_range.
std::string contentsSha1(BytesView pdf, std::size_t index) {
  return hexUpper(digest(DigestAlgorithm::sha1, contents(pdf, byteRanges(pdf).at(index))));
}

} // namespace LtvJudges
