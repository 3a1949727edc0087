#pragma once
// The RIPEMD-160 message digest, as published. Kivano derives short, stable names from texts
// with it (temporary file names, property-set identifiers, plug-in identifiers); it is used for
// naming only, never for security.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Ripemd160Digest = std::array<std::uint8_t, 20>;

// The digest of length bytes. Every call answers its own digest, so callers on different
// threads do not disturb each other. A message of 2^32 bytes or more throws
// boost::numeric::positive_overflow instead of producing a digest.
Ripemd160Digest Ripemd160(const void* data, std::size_t length);
// The digest of all bytes of the text, zero bytes included.
Ripemd160Digest Ripemd160(std::string_view text);
// The digest of the text as 40 lower-case hex digits, in digest byte order.
std::string Ripemd160Hex(std::string_view text);
