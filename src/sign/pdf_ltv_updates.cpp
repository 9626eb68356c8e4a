/*
 * Joins a file and its update in a new buffer or in place, where `update` must not view `data`,
 * whose buffer may move.
 */
#include "sign/pdf_ltv_updates.h"

namespace PdfLtv::Updates {

Bytes joined(BytesView data, BytesView update) {
  Bytes out;
  out.reserve(data.size() + update.size());
  out.assign(data.begin(), data.end());
  out.insert(out.end(), update.begin(), update.end());
  return out;
}

void append(Bytes &data, BytesView update) {
  data.reserve(data.size() + update.size());
  data.insert(data.end(), update.begin(), update.end());
}

} // namespace PdfLtv::Updates
