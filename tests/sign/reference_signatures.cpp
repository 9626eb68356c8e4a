/*
 * Runs openssl, pdfsig, the NSS tools and a Python script as child processes, so that tests have
 * signatures made elsewhere and independent answers to compare with. Steps that create files go
 * through mustRun and throw on a non-zero exit; most questions go through outputOf, whose log is
 * then parsed line by line. The signing helpers return the path they wrote, so one result can feed
 * the next call, as when a signed PDF is signed again. State lives on disk only, under names
 * derived from the arguments, so repeated calls with the same paths reuse the same files.
 */
#include "reference_signatures.h"

#include "support/pki_fixture.h"
#include "support/temp_dir.h"

#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace ReferenceSignatures {

namespace fs = std::filesystem;

namespace {

const fs::path kMiniPades = fs::path(VELMORA_SOURCE_DIR) / "tests" / "fixtures" / "minipades.py";

void mustRun(const std::vector<std::string> &command, const fs::path &log) {
  if (runProgram(command, log) != 0) throw std::runtime_error(command.front() + " failed, see " + log.string());
}

// The output of `command` alone, in a log of its own.
std::string outputOf(const std::vector<std::string> &command, const fs::path &log) {
  // The exit status below is ignored, so a log left by an earlier call on the same path could
  // otherwise pass for this command's output.
  fs::remove(log);
  runProgram(command, log);
  return readFile(log);
}

// An empty result means either no match or nothing after the prefix; pdfsigVerdict relies on this
// to pass over other lines.
std::string afterPrefix(const std::string &line, const std::string &prefix) {
  return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string();
}

// "CN=Name,O=..." -> "Name" (the test names hold no escaped commas).
std::string commonName(const std::string &rfc2253) {
  // The first CN wins: "O=Test,CN=Self prime256v1" skips the O part and gives "Self prime256v1".
  std::istringstream parts(rfc2253);
  for (std::string part; std::getline(parts, part, ',');)
    if (part.starts_with("CN=")) return part.substr(3);
  return {};
}

std::chrono::sys_seconds parseTime(const std::string &text, const char *format) {
  std::istringstream in(text);
  // %b must match English month names whatever the global locale is.
  in.imbue(std::locale::classic());
  std::tm parts{};
  in >> std::get_time(&parts, format);
  if (in.fail()) throw std::runtime_error("unreadable time from openssl: " + text);
  // tm counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2. Building the
  // date from sys_days takes the fields as UTC, where mktime would apply the local time zone.
  const auto day = std::chrono::year_month_day(std::chrono::year(parts.tm_year + 1900),
                                               std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
                                               std::chrono::day(static_cast<unsigned>(parts.tm_mday)));
  return std::chrono::sys_days(day) + std::chrono::hours(parts.tm_hour) + std::chrono::minutes(parts.tm_min) +
         std::chrono::seconds(parts.tm_sec);
}

} // namespace

// Each -inkey belongs to the -signer before it, so the pairs must stay together. Unless `options`
// asks otherwise, the content is left out of the DER output.
fs::path cmsSign(const fs::path &content, const std::vector<Signer> &signers, const std::vector<std::string> &options,
                 const fs::path &out) {
  std::vector<std::string> command = {"openssl", "cms", "-sign",          "-binary", "-outform",
                                      "DER",     "-in", content.string(), "-out",    out.string()};
  for (const Signer &signer : signers)
    command.insert(command.end(), {"-signer", signer.certificate.string(), "-inkey", signer.key.string()});
  command.insert(command.end(), options.begin(), options.end());
  mustRun(command, out.string() + ".log");
  return out;
}

// -noverify skips the certificate chain check, so true speaks for the signature over `content`,
// not for trust in the signer. Any failure to run or read gives false.
bool opensslVerifies(const fs::path &signature, const fs::path &content) {
  return runProgram({"openssl", "cms", "-verify", "-binary", "-noverify", "-inform", "DER", "-in", signature.string(),
                     "-content", content.string(), "-out", "/dev/null"},
                    signature.string() + ".verify.log") == 0;
}

// Gives the verdict of the last signature that is not of unknown type, or an empty string if there
// is none. With signature, time-stamp, signature, the third overwrites the first and the second is
// skipped.
std::string pdfsigVerdict(const fs::path &pdf) {
  std::istringstream lines(outputOf({"pdfsig", "-nocert", pdf.string()}, pdf.string() + ".pdfsig.log"));
  std::string verdict;
  bool timestamp = false;
  for (std::string line; std::getline(lines, line);) {
    // The flag must be cleared per signature, or one time-stamp would hide the verdicts after it.
    if (line.starts_with("Signature #")) timestamp = false;
    if (line == "  - Signature Type: unknown") timestamp = true;
    if (const auto text = afterPrefix(line, "  - Signature Validation: "); !text.empty() && !timestamp) verdict = text;
  }
  return verdict;
}

fs::path pdfsigSign(const fs::path &pdf, const Signer &signer, const fs::path &work) {
  const fs::path db = work / "nssdb";
  const fs::path log = work / "nss.log";
  fs::create_directories(db);
  const std::string nss = "sql:" + db.string();
  mustRun({"certutil", "-N", "-d", nss, "--empty-password"}, log);
  const fs::path p12 = work / "signer.p12";
  mustRun({"openssl", "pkcs12", "-export", "-in", signer.certificate.string(), "-inkey", signer.key.string(), "-name",
           "signer", "-passout", "pass:test", "-out", p12.string()},
          log);
  // -W repeats the export password above, and the empty -K matches the database made with
  // --empty-password. The import keeps the name "signer", which -nick selects below.
  mustRun({"pk12util", "-i", p12.string(), "-d", nss, "-W", "test", "-K", ""}, log);
  const fs::path out = work / (pdf.stem().string() + "-pdfsig.pdf");
  mustRun({"pdfsig", "-nssdir", nss, "-add-signature", "-nick", "signer", pdf.string(), out.string()}, log);
  return out;
}

fs::path miniPdf(const fs::path &out) {
  mustRun({"python3", kMiniPades.string(), "base", out.string()}, out.string() + ".log");
  return out;
}

fs::path miniPades(const fs::path &in, const Signer &signer, const fs::path &chain, const fs::path &out) {
  mustRun({"python3", kMiniPades.string(), "sign", in.string(), out.string(), signer.certificate.string(),
           signer.key.string(), chain.string()},
          out.string() + ".log");
  return out;
}

Signer pkiSigner(const std::string &stem) {
  const TestPKI &pki = TestPKI::shared();
  return {pki.file(stem + ".pem"), pki.file(stem + ".key")};
}

// The curve name also names the files and the subject, so one directory holds one signer per
// curve. -nodes leaves the key unencrypted, so later commands need no passphrase.
Signer selfSignedEC(const std::string &curve, const fs::path &dir) {
  const Signer signer{dir / (curve + ".pem"), dir / (curve + ".key")};
  mustRun({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:" + curve, "-nodes", "-keyout",
           signer.key.string(), "-out", signer.certificate.string(), "-days", "30", "-subj",
           "/CN=Self " + curve + "/O=Test"},
          dir / (curve + ".log"));
  return signer;
}

// Fields whose line is absent keep their defaults, as when openssl cannot read the file. The
// -dateopt format has to match the pattern given to parseTime.
CertificateText opensslCertificate(const fs::path &pem) {
  std::istringstream lines(outputOf({"openssl", "x509", "-in", pem.string(), "-noout", "-subject", "-issuer",
                                     "-nameopt", "RFC2253,-esc_msb", "-serial", "-enddate", "-dateopt", "iso_8601"},
                                    pem.string() + ".x509.log"));
  CertificateText text;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("subject=")) text.subjectCN = commonName(afterPrefix(line, "subject="));
    if (line.starts_with("issuer=")) text.issuerCN = commonName(afterPrefix(line, "issuer="));
    if (line.starts_with("serial=")) text.serial = afterPrefix(line, "serial=");
    if (line.starts_with("notAfter=")) text.notAfter = parseTime(afterPrefix(line, "notAfter="), "%Y-%m-%d %H:%M:%S");
  }
  return text;
}

std::optional<std::chrono::sys_seconds> opensslSigningTime(const fs::path &signature) {
  std::istringstream lines(
      outputOf({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", signature.string()},
               signature.string() + ".print.log"));
  // Set once the attribute's line is seen, so a UTCTIME earlier in the dump is not taken for the
  // signing time.
  bool next = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("signingTime (1.2.840.113549.1.9.5)") != std::string::npos) next = true;
    if (const auto at = line.find("UTCTIME:"); next && at != std::string::npos)
      return parseTime(line.substr(at + 8), "%b %d %H:%M:%S %Y");
  }
  return std::nullopt;
}

// Turns openssl's upper-case hex into the digits of the DER content octets: "7F" stays, "9F"
// becomes "009F". Padding to whole octets comes first, so that the digit tested holds the top bit:
// "8FF" becomes "08FF" and needs no 00.
std::string storedSerial(std::string opensslSerial) {
  if (opensslSerial.size() % 2) opensslSerial.insert(0, "0");
  // DER INTEGERs are signed: a magnitude whose top bit is set is stored after a 00 octet.
  if (!opensslSerial.empty() && std::string("89ABCDEF").find(opensslSerial[0]) != std::string::npos)
    opensslSerial.insert(0, "00");
  return opensslSerial;
}

} // namespace ReferenceSignatures
