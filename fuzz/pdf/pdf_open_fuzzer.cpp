#include "pdf/incremental_writer.h"
#include "pdf/pdf_reader.h"

#include <cstddef>
#include <cstdint>

// A whole file: open it, list its pages with what they show, load every object it lists and append an
// update with one new object. Anything malformed must end in a PdfSyntaxError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  try {
    const BytesView file(data, size);
    PdfReader reader(file);
    for (const auto &page : reader.pages()) page.visibleBox();
    PdfUpdate update(reader);
    update.add({update.nextNumber++, 0}, Bytes{'n', 'u', 'l', 'l'});
    update.finish(file);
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
