/*
 * Walks CMS structures level by level with a DER::Cursor, storing views rather than copies.
 * SignedData::read unwraps the ContentInfo; its encapContentInfo view then goes to
 * EncapsulatedContent::read, and firstSignerInfo opens the signerInfos view and passes one element
 * to SignerInfo::read. Fields are consumed in schema order, so the order of the read and optional
 * calls is part of the parsing.
 */
#include "signed_data.h"

#include "der_cursor.h"

namespace CMS {

namespace Tag = DER::Tag;

SignedData SignedData::read(BytesView contentInfo) {
  DER::Cursor info(DER::parseView(contentInfo, Tag::sequence).content);
  info.read(Tag::oid);
  const DER::View content = info.read(Tag::context0);
  info.finish();

  SignedData signedData;
  // This [0] is EXPLICIT, so its content is a whole SEQUENCE that needs its own parse. The
  // certificates [0] below is IMPLICIT: its content is directly the members.
  signedData.element = DER::parseView(content.content, Tag::sequence);
  DER::Cursor fields(signedData.element.content);
  signedData.version = fields.read(Tag::integer);
  signedData.digestAlgorithms = fields.read(Tag::set);
  signedData.encapContentInfo = fields.read(Tag::sequence);
  signedData.certificates = fields.optional(Tag::context0);
  signedData.crls = fields.optional(Tag::context1);
  signedData.signerInfos = fields.read(Tag::set);
  fields.finish();
  return signedData;
}

EncapsulatedContent EncapsulatedContent::read(const DER::View &encapContentInfo) {
  DER::Cursor fields(DER::parseView(encapContentInfo.raw, Tag::sequence).content);
  EncapsulatedContent encapsulated;
  encapsulated.type = fields.read(Tag::oid);
  // A present but empty OCTET STRING still sets content, which keeps it distinct from a detached
  // signature.
  if (const auto wrapper = fields.optional(Tag::context0))
    encapsulated.content = DER::parseView(wrapper->content, Tag::octetString);
  fields.finish();
  return encapsulated;
}

SignerInfo SignerInfo::read(const DER::View &element) {
  SignerInfo info;
  info.element = DER::parseView(element.raw, Tag::sequence);
  DER::Cursor fields(info.element.content);
  info.version = fields.read(Tag::integer);
  const auto issuerAndSerialNumber = fields.optional(Tag::sequence);
  // The second form is read only when no SEQUENCE was there, so exactly one element is consumed
  // and a sid of neither form throws.
  info.sid = issuerAndSerialNumber ? *issuerAndSerialNumber : fields.read(Tag::contextPrimitive0);
  info.digestAlgorithm = fields.read(Tag::sequence);
  info.signedAttrs = fields.optional(Tag::context0);
  info.signatureAlgorithm = fields.read(Tag::sequence);
  info.signature = fields.read(Tag::octetString);
  info.unsignedAttrs = fields.optional(Tag::context1);
  fields.finish();
  return info;
}

std::optional<SignerInfo> firstSignerInfo(const SignedData &signedData) {
  DER::Cursor infos(signedData.signerInfos.content);
  if (infos.empty()) return std::nullopt;
  return SignerInfo::read(infos.read(Tag::sequence));
}

} // namespace CMS
