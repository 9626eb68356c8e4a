#include "certificate_fields.h"

#include "der.h"

namespace {
constexpr std::size_t kSerialIndex = 0;
constexpr std::size_t kIssuerIndex = 2;
constexpr std::size_t kSubjectIndex = 4;
} // namespace

CertificateFields::CertificateFields(BytesView der) {
  const auto certificate = DER::parseAllViews(DER::parseView(der).content);
  if (certificate.empty()) throw DER::DERError();
  auto tbs = DER::parseAllViews(certificate[0].content);
  if (!tbs.empty() && tbs[0].tag == DER::Tag::context0) tbs.erase(tbs.begin()); // explicit version
  if (tbs.size() <= kSubjectIndex) throw DER::DERError();
  const auto copy = [](BytesView bytes) { return Bytes(bytes.begin(), bytes.end()); };
  issuerRaw = copy(tbs[kIssuerIndex].raw);
  subjectRaw = copy(tbs[kSubjectIndex].raw);
  serialRaw = copy(tbs[kSerialIndex].raw);
}
