/*
 * Builds small PDF files and passes finished ones to qpdf, openssl and pdfsig, so that other
 * programs judge the output. The commands go through run, and the files they work on are written
 * to a TempDir first. Paths stand in single quotes on the command line, so they must not contain
 * one.
 */
#include "pdf_fixtures.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace PdfFixtures {

std::string onePage(const std::string &pageExtra) {
  return classicPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R " + pageExtra + " >>"});
}

std::filesystem::path dataPath(const std::string &name) { return std::filesystem::path(PDF_TEST_DATA) / name; }

Bytes dataFile(const std::string &name) {
  std::ifstream in(dataPath(name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives -1 if the pipe cannot be opened or the command did not exit normally, otherwise its exit
// code.
int run(const std::string &command, std::string *output) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  // Reads to the end even when the caller wants no output; closing the pipe early could stop a
  // command that is still printing.
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    if (output) output->append(buffer.data(), got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string qpdf(const std::string &arguments, const Bytes &file, int *status) {
  TempDir dir;
  const auto path = writeFile(dir / "file.pdf", asText(file));
  std::string output;
  const int code = run("qpdf " + arguments + " '" + path.string() + "' 2>&1", &output);
  if (status) *status = code;
  return output;
}

void expectQpdfAccepts(const Bytes &file, const std::string &label) {
  int status = -1;
  const std::string output = qpdf("--check", file, &status);
  EXPECT_EQ(status, 0) << label << "\n" << output;
  EXPECT_NE(output.find("No syntax or stream encoding errors found"), std::string::npos) << label << "\n" << output;
  EXPECT_EQ(output.find("WARNING"), std::string::npos) << label << "\n" << output;
}

std::string pdfsigReport(const PdfIncremental::PreparedPdf &prepared) {
  // Both statics are set up on the first call only, so later reports reuse one key and
  // certificate. The directory must be declared before `made`, whose command writes into it.
  static const TempDir keys;
  static const int made =
      run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Test -days 2"
          " -keyout '" +
          (keys / "key.pem").string() + "' -out '" + (keys / "cert.pem").string() + "' 2>/dev/null");
  EXPECT_EQ(made, 0);
  TempDir dir;
  // The signature is made over signedBytes alone and put into the file afterwards. `-binary`
  // matters here: without it openssl converts line ends, and the digest would no longer match the
  // PDF.
  const auto content = writeFile(dir / "signed.bin", asText(prepared.signedBytes()));
  const auto cms = dir / "signature.der";
  EXPECT_EQ(run("openssl cms -sign -binary -nosmimecap -outform DER -in '" + content.string() + "' -signer '" +
                (keys / "cert.pem").string() + "' -inkey '" + (keys / "key.pem").string() + "' -out '" + cms.string() +
                "'"),
            0);
  const auto pdf = writeFile(dir / "signed.pdf", asText(prepared.filled(asBytes(readFile(cms)))));
  std::string output;
  run("pdfsig '" + pdf.string() + "' 2>&1", &output);
  return output;
}

} // namespace PdfFixtures
