#pragma once

#include "der.h"

#include <map>
#include <string>
#include <string_view>

// Distinguished names (X.501 Name) as text: the common name alone, or the whole name in the style of
// the .NET framework's distinguished-name strings (most specific attribute first, ", " between).
namespace X500 {

// Attribute type OID -> key of the .NET-style name; other attributes are keyed "OID." + the OID.
extern const std::map<std::string, std::string, std::less<>> shortNames;

// The first common name (2.5.4.3) of a Name encoding; without one, the .NET-style string of the
// name, or empty text when that fails too. Throws DER::DERError for a damaged Name.
std::string commonName(BytesView name);

// Text of a directory string: TeletexString as ISO Latin-1, BMPString as UTF-16 big-endian, every
// other type as UTF-8, with undecodable bytes replaced. Never fails.
std::string string(const DER::View &value);
std::string string(const DER::Node &value);

// The .NET-style string of a Name encoding: "KEY=value" pieces in reverse encoded order joined by
// ", "; values holding ',', '+' or '"' or with a leading or trailing space are quoted. Throws
// DER::DERError.
std::string dotNetString(BytesView name);

// Decimal text of a certificate's serial number read as an unsigned number. Throws DER::DERError.
std::string decimalSerial(BytesView certificate);

} // namespace X500
