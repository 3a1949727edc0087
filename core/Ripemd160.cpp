/*
 * Computes the digest by sending each 64-byte block through two parallel lines of 80 steps, whose
 * results are added crosswise into five chaining words. Whole blocks are compressed straight from
 * the caller's memory; the remainder goes into a local tail with the padding and the bit count,
 * and is compressed last. Words are read and written low byte first by shifts, so the result does
 * not depend on the machine's byte order.
 */
#include "core/Ripemd160.h"

#include <boost/numeric/conversion/cast.hpp>

#include <cstring>

namespace {

// Word orders, rotation amounts and constants of the left and the right line, round by round.
constexpr std::uint8_t kWordLeft[80] = {
    0,  1, 2,  3,  4, 5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1, 10, 6, 15, 3,  12, 0, 9,
    5,  2, 14, 11, 8, 3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0, 8,
    12, 4, 13, 3,  7, 15, 14, 5,  6, 2, 4,  0,  5,  9,  7,  12, 2, 10, 14, 1, 3,  8, 11, 6,  15, 13};
constexpr std::uint8_t kWordRight[80] = {
    5,  14, 7, 0,  9, 2,  11, 4, 13, 6,  15, 8,  1,  10, 3, 12, 6, 11, 3, 7, 0,  13, 5, 10, 14, 15, 8,
    12, 4,  9, 1,  2, 15, 5,  1, 3,  7,  14, 6,  9,  11, 8, 12, 2, 10, 0, 4, 13, 8,  6, 4,  1,  3,  11,
    15, 0,  5, 12, 2, 13, 9,  7, 10, 14, 12, 15, 10, 4,  1, 5,  8, 7,  6, 2, 13, 14, 0, 3,  9,  11};
constexpr std::uint8_t kShiftLeft[80] = {
    11, 14, 15, 12, 5,  8,  7,  9, 11, 13, 14, 15, 6,  7,  9, 8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9,  13, 15, 14, 8, 13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6, 5,  12, 9,  15, 5,  11, 6, 8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr std::uint8_t kShiftRight[80] = {
    8, 9,  9,  11, 13, 15, 15, 5,  7,  7, 8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7, 6,  15, 13, 11, 9,  7,  15, 11, 8, 6, 6,  14, 12, 13, 5, 14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6, 14, 6,  9,  12, 9,  12, 5,  15, 8, 8, 5,  12, 9,  12, 5, 14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
constexpr std::uint32_t kConstLeft[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr std::uint32_t kConstRight[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// n must lie in 1 to 31, since n = 0 would shift right by 32, which is undefined. The shift tables
// hold 5 to 15, and the other caller passes 10.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The left line takes these functions in the order 0 to 4 and the right line in the order 4 to 0.
constexpr std::uint32_t F(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return (x & z) | (y & ~z);
    default:
        return x ^ (y | ~z);
    }
}

// Building the word byte by byte needs no alignment of p: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t ReadLittleEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Compresses one 64-byte block into the chaining words.
void Compress(std::uint32_t h[5], const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = ReadLittleEndian(block + 4 * i);

    std::uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    std::uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3], er = h[4];
    for (int j = 0; j < 80; ++j) {
        // Sixteen steps share a function and a constant: step 37 is in round 2, and step 5 uses
        // F(0) on the left but F(4) on the right.
        const int round = j / 16;
        std::uint32_t t =
            Rotate(al + F(round, bl, cl, dl) + x[kWordLeft[j]] + kConstLeft[round], kShiftLeft[j]) + el;
        al = el;
        el = dl;
        dl = Rotate(cl, 10);
        cl = bl;
        bl = t;
        t = Rotate(ar + F(4 - round, br, cr, dr) + x[kWordRight[j]] + kConstRight[round], kShiftRight[j]) +
            er;
        ar = er;
        er = dr;
        dr = Rotate(cr, 10);
        cr = br;
        br = t;
    }
    // Each new word needs the next old one, and h[4] still needs the old h[0], so the new h[0]
    // waits in t until the end.
    const std::uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
}

} // namespace

Ripemd160Digest Ripemd160(const void* data, std::size_t length) {
    // The length travels as a 32-bit count of bytes.
    const std::uint32_t byteCount = boost::numeric_cast<std::uint32_t>(length);
    const auto* bytes = static_cast<const std::uint8_t*>(data);

    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::size_t offset = 0;
    // The offset advances only while 64 bytes or more remain, so the subtraction cannot wrap below
    // zero.
    for (; byteCount - offset >= 64; offset += 64)
        Compress(h, bytes + offset);

    // The last bytes, a one bit, zeros and the length in bits, in one or two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = byteCount - offset;
    // An empty remainder skips the copy, because memcpy must not be given a null pointer even for
    // zero bytes.
    if (rest != 0)
        std::memcpy(tail, bytes + offset, rest);
    tail[rest] = 0x80;
    // The marker byte and the 8-byte count must fit behind the rest: 55 + 1 + 8 fills exactly one
    // block, while a rest of 56 needs a second.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    // Widened before multiplying, since from 2^29 bytes on the number of bits no longer fits in 32
    // bits.
    const std::uint64_t bitCount = std::uint64_t(byteCount) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = static_cast<std::uint8_t>(bitCount >> (8 * i));
    for (std::size_t block = 0; block < tailLength; block += 64)
        Compress(h, tail + block);

    Ripemd160Digest digest;
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<std::uint8_t>(h[i] >> (8 * k));
    return digest;
}

Ripemd160Digest Ripemd160(std::string_view text) {
    return Ripemd160(text.data(), text.size());
}

std::string Ripemd160Hex(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(40);
    for (const std::uint8_t byte : Ripemd160(text)) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return hex;
}
