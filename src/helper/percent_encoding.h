#pragma once

#include <string>
#include <string_view>

// `text` with every byte %-escaped (upper-case hexadecimal) except ASCII letters, digits and the
// characters of `plain`: the escaping of URIs (RFC 3986) and of the trash's Path records.
std::string percentEncoded(std::string_view text, std::string_view plain);
