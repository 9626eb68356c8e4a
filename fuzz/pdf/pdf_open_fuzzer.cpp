#include "pdf/pdf_reader.h"

#include <cstddef>
#include <cstdint>

// A whole file: open it, list its pages and load every object it lists. Anything malformed must end
// in a PdfSyntaxError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  try {
    PdfReader reader(BytesView(data, size));
    for (const auto &page : reader.pages()) reader.mediaBox(page.dict.get("CropBox"));
    for (const auto &[num, entry] : reader.entries()) {
      try {
        const PdfObject obj = reader.object(num);
        if (const auto *stream = obj.asStream()) reader.decode(stream->dict, stream->data);
      } catch (const PdfSyntaxError &) {
      }
    }
  } catch (const PdfSyntaxError &) {
  }
  return 0;
}
