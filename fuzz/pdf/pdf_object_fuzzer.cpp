#include "pdf/pdf_parser.h"
#include "pdf/pdf_writer.h"

#include <cstddef>
#include <cstdint>

// One object of PDF syntax: either a value or a PdfSyntaxError, and what is parsed writes back and
// parses again to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  PdfParser parser(BytesView(data, size));
  try {
    const PdfObject obj = parser.object();
    if (parser.pos > size) __builtin_trap();
    const Bytes written = PdfWriter::write(obj);
    PdfParser again(written);
    if (PdfWriter::write(again.object()) != written) __builtin_trap();
  } catch (const PdfSyntaxError &) {
  }
  return 0;
}
