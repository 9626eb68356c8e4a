#include "cms_anatomy.h"

#include "asn1/der.h"
#include "asn1/signed_data.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The offset of `needle` in `haystack`. BER keeps primitive contents byte for byte, so a slice of the
// normalised form is found unchanged in the original.
std::size_t offsetOf(BytesView haystack, BytesView needle) {
  const auto found = std::ranges::search(haystack, needle);
  if (found.empty()) throw std::runtime_error("CMS part not found in its encoding");
  return static_cast<std::size_t>(found.begin() - haystack.begin());
}

constexpr std::size_t kMarker = 16;

} // namespace

CmsAnatomy CmsAnatomy::of(BytesView encoded) {
  std::size_t position = 0;
  const Bytes der = DER::reencode(encoded, position);
  const CMS::SignerInfo info = *CMS::firstSignerInfo(CMS::SignedData::read(der));
  CmsAnatomy anatomy{offsetOf(encoded, info.signature.content.first(kMarker)) + kMarker / 2, std::nullopt};
  if (info.signedAttrs) {
    // Whole, since their tail (the signer's issuer and serial in signingCertificateV2) repeats the sid.
    const BytesView attributes = info.signedAttrs->content;
    anatomy.signedAttribute = offsetOf(encoded, attributes) + attributes.size() - 1;
  }
  return anatomy;
}
