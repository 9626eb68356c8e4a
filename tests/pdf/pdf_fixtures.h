#pragma once

#include "common/bytes.h"
#include "pdf/pades_preparation.h"
#include "support/test_pdf.h"

#include <filesystem>
#include <string>
#include <vector>

// Small PDF files built in the tests, with correct offsets unless a test breaks them on purpose.
namespace PdfFixtures {

using ::classicPdf;

// A one-page file: catalog 1, pages 2, page 3 with `pageExtra` in its dictionary.
std::string onePage(const std::string &pageExtra = "/MediaBox [0 0 595 842]");

// The whole content of a fixture file in tests/pdf/data.
Bytes dataFile(const std::string &name);
std::filesystem::path dataPath(const std::string &name);

// Runs a shell command; returns its exit status and fills `output` with stdout.
int run(const std::string &command, std::string *output = nullptr);

// Runs qpdf with `arguments` on a temporary copy of `file`; stdout and stderr together.
std::string qpdf(const std::string &arguments, const Bytes &file, int *status = nullptr);

// qpdf's verdict on a file we wrote: exit status 0 and no warning.
void expectQpdfAccepts(const Bytes &file, const std::string &label);

// pdfsig's report (stdout and stderr) on `prepared` filled with a detached CMS signature that openssl
// makes over its signed bytes with a throw-away self-signed key.
std::string pdfsigReport(const PdfIncremental::PreparedPdf &prepared);

} // namespace PdfFixtures
