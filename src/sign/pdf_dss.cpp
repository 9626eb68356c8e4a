#include "sign/pdf_ltv_updates.h"

#include "pdf/incremental_writer.h"
#include "pdf/pdf_writer.h"

namespace PdfLtv::Updates {

namespace {

using PdfIncremental::entryOrNull;

// One compressed stream per item; the references in the order of `items`.
PdfArray addStreams(PdfUpdate &update, std::span<const Bytes> items) {
  PdfArray refs;
  for (const Bytes &item : items) {
    const PdfRef ref{update.nextNumber++, 0};
    update.add(ref, PdfWriter::flateObject({}, item));
    refs.emplace_back(ref);
  }
  return refs;
}

// The array under `key` followed by `added`; anything that is not an array counts as empty.
void extend(PdfReader &reader, PdfDict &store, std::string_view key, const PdfArray &added) {
  if (added.empty()) return;
  const PdfObject old = reader.resolve(entryOrNull(store, key));
  PdfArray items = old.asArray() ? *old.asArray() : PdfArray();
  items.insert(items.end(), added.begin(), added.end());
  store.set(key, std::move(items));
}

} // namespace

// A store already held under a reference keeps its number, so that earlier updates that point at it
// stay right; its arrays are extended, never copied into a new store.
Bytes dss(BytesView data, const std::string &vriKey, const DssContent &content) {
  PdfReader reader(data);
  PdfIncremental::Catalog root = PdfIncremental::catalog(reader);
  PdfUpdate update(reader);
  const PdfArray certs = addStreams(update, content.certificates);
  const PdfArray ocsps = addStreams(update, content.ocspResponses);
  const PdfArray crls = addStreams(update, content.crls);

  const PdfObject entry = entryOrNull(root.dict, "DSS");
  const PdfObject existing = reader.resolve(entry);
  PdfRef storeRef;
  PdfDict store;
  if (entry.asRef() && existing.asDict()) {
    storeRef = *entry.asRef();
    store = *existing.asDict();
  } else {
    storeRef = {update.nextNumber++, 0};
    store = entry.asDict() ? *entry.asDict() : PdfDict{{"Type", PdfObject::name("DSS")}};
  }
  extend(reader, store, "Certs", certs);
  extend(reader, store, "OCSPs", ocsps);
  extend(reader, store, "CRLs", crls);

  PdfDict validation;
  if (!certs.empty()) validation.set("Cert", certs);
  if (!ocsps.empty()) validation.set("OCSP", ocsps);
  if (!crls.empty()) validation.set("CRL", crls);
  const PdfObject oldVri = reader.resolve(entryOrNull(store, "VRI"));
  PdfDict vri = oldVri.asDict() ? *oldVri.asDict() : PdfDict();
  vri.set(vriKey, std::move(validation));
  store.set("VRI", std::move(vri));
  update.add(storeRef, PdfWriter::write(PdfObject(std::move(store))));

  const PdfRef *current = entry.asRef();
  if (!current || *current != storeRef) {
    root.dict.set("DSS", storeRef);
    update.add(root.ref, PdfWriter::write(PdfObject(std::move(root.dict))));
  }
  return update.finish(data).bytes;
}

} // namespace PdfLtv::Updates
