/*
 * Assembles PDF files as byte strings. The page builders number objects by their position in a
 * vector and hand the bodies to one writer, which notes where each object starts and derives the
 * cross-reference table from that. Random streams use fixed seeds, so equal arguments give equal
 * bytes.
 */
#include "test_pdf.h"

#include <cstdio>
#include <random>
#include <vector>

std::string classicPdf(const std::vector<std::string> &bodies, const std::string &trailerExtra) {
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object is appended; the first one starts at byte 9, right after the header
    // line.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (const std::size_t offset : offsets) {
    // An entry must be exactly 20 bytes, as readers find it by multiplication; the 21st byte holds
    // the terminating null.
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailerExtra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string makePdf(std::size_t paddingBytes) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
  };
  const std::string text = "BT /F1 24 Tf 72 720 Td (Test) Tj ET";
  objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
  if (paddingBytes > 0) {
    std::string padding(paddingBytes, '\0');
    std::mt19937 random(7);
    for (char &c : padding) c = static_cast<char>(random());
    objects.push_back("<< /Length " + std::to_string(paddingBytes) + " >>\nstream\n" + padding + "\nendstream");
  }
  return classicPdf(objects);
}

std::string manyPagePdf(std::size_t pages, std::size_t bytes) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  std::mt19937 random(13);
  for (std::size_t i = 0; i < pages; ++i) {
    // Objects come in pairs: page i, counted from 0, is object 3 + 2i and its content is object 4
    // + 2i.
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(page + 1) +
                      " 0 R >>");
    // The division rounds down: 10 bytes over 3 pages give 3 each.
    std::string data(bytes / pages, '\0');
    for (char &c : data) c = static_cast<char>(random());
    objects.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  // Slot 1 was held empty for object 2, since its list of kids is known only now.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return classicPdf(objects);
}
