#include "sign/pdf_ltv_updates.h"

namespace PdfLtv::Updates {

PdfObject entryOrNull(const PdfDict &dict, std::string_view key) {
  const auto *value = dict.get(key);
  return value ? *value : PdfObject();
}

Catalog catalog(PdfReader &reader) {
  const PdfObject root = entryOrNull(reader.trailer(), "Root");
  const PdfObject resolved = reader.resolve(root);
  if (!root.asRef() || !resolved.asDict()) throw PdfSyntaxError("no catalog");
  return {*root.asRef(), *resolved.asDict()};
}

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
