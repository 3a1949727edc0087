/*
 * Compares RIPEMD-160 digests with known values and checks the limits of the interface. Ripemd160
 * gives the 20 bytes as a value and Ripemd160Hex gives them as lower-case hex text. Beyond the
 * known vectors, the tests cover padding at block ends, zero bytes, use from several threads and a
 * length that is refused.
 */
#include "core/Ripemd160.h"

#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i)
        result += text;
    return result;
}

} // namespace

TEST(Ripemd160, PublishedTestVectors) {
    const std::pair<std::string, const char*> vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {Repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {Repeat("a", 1000000), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    for (const auto& [message, digest] : vectors)
        EXPECT_EQ(Ripemd160Hex(message), digest) << "length " << message.size();
}

// Padding adds at least one marker byte and an 8-byte length to fill blocks of 64 bytes. A message
// of 55 bytes just fits one block, as 55 + 1 + 8 = 64, while 56 bytes need a second. The same step
// comes at 119 and 120, from two blocks to three.
TEST(Ripemd160, LengthsAroundTheBlockBoundaries) {
    // Messages of the bytes 0, 1, 2, ... of the given length; digests from Python's hashlib.
    const std::pair<size_t, const char*> cases[] = {
        {55, "3c86963b3ff646a65ae42996e9664c747cc7e5e6"},  {56, "ebdd79cfd4fd9949ef8089673d2620427f487cfb"},
        {63, "6d31d3d634b4a7aa15914c239576eb1956f2d9a4"},  {64, "2581f5e9f957b44b0fa24d31996de47409dd1e0f"},
        {65, "109949b95341eeea7365e8ac4d0d3883d98f709a"},  {119, "ad430b4283203a7b7f338b9d252dfdbf807402bf"},
        {120, "b89cdc109009f1982c8b34fca446953584d3f6c4"}, {128, "7c4d36070c1e1176b2960a1b0dd2319d547cf8eb"},
    };
    for (const auto& [length, digest] : cases) {
        std::string message;
        for (size_t i = 0; i < length; ++i)
            message += static_cast<char>(i);
        EXPECT_EQ(Ripemd160Hex(message), digest) << "length " << length;
    }
}

TEST(Ripemd160, ZeroBytesAreDigested) {
    // The s suffix makes this a three-byte string; a plain literal would be cut to "a" on
    // conversion.
    EXPECT_EQ(Ripemd160Hex("a\0b"s), "9715fc3aaead324e57c2f2e1f43c07ee1016eb7a");
    EXPECT_NE(Ripemd160Hex("a\0b"s), Ripemd160Hex("a"));
}

TEST(Ripemd160, DigestsAreIndependentValues) {
    const Ripemd160Digest first = Ripemd160("abc");
    const Ripemd160Digest second = Ripemd160("a");
    EXPECT_NE(first, second);
    EXPECT_EQ(first, Ripemd160("abc"));
    // The bytes stand in the order of the hex text: 8e is the first pair of the digest of "abc"
    // and fc the last.
    EXPECT_EQ(first[0], 0x8e);
    EXPECT_EQ(first[19], 0xfc);

    // Threads digesting at the same time each get their own result.
    const std::string messages[2] = {"abc", "message digest"};
    const std::string expected[2] = {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc",
                                     "5d0689ef49d2fae572b881b123a85ffa21595f36"};
    // One slot for each thread, so the counts need no lock. They may be read only after the joins
    // below.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // Odd and even threads digest different messages, so state shared between calls could show up
    // as a wrong digest.
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                mismatches[t] += Ripemd160Hex(messages[t % 2]) != expected[t % 2];
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const int count : mismatches)
        EXPECT_EQ(count, 0);
}

TEST(Ripemd160, MessagesOf4GiBAreRefused) {
    // The length is checked before any byte is read.
    const char byte = 'x';
    // 2^32 is one more than the largest unsigned 32-bit number. Only one byte lies behind the
    // pointer, so the refusal must come before reading.
    EXPECT_THROW(Ripemd160(&byte, size_t(1) << 32), boost::numeric::positive_overflow);
}
