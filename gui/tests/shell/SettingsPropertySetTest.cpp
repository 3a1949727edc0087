/*
 * Checks that a property set survives being written and read, that stream names are derived from
 * the set's identifier as expected, and that damaged input is handled within its bounds. SampleSet
 * supplies the set for the round trip and, once serialized, the bytes that the damage test cuts
 * and alters. That test places its input directly before an unreadable page, so a read past the
 * end stops the program and does not go unnoticed.
 */
#include "gui/shell/SettingsPropertySet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

namespace {

SettingsPropertySet SampleSet() {
    SettingsPropertySet set(KeyPathFmtid("Workspace\\Bar-59392"), u"Workspace\\Bar-59392");
    set.Set(u"Count", std::uint32_t{7});
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // without the break, "e" would become part of \x9F.
    set.Set(u"Caption", std::string("Gr\xC3\xBC\xC3\x9F"
                                    "e"));
    set.Set(u"State", PropertyBlob{{1, 2, 3, 4, 5}});
    set.Set(u"\u00c9t\u00e9", std::string(""));
    return set;
}

TEST(SettingsPropertySet, ReadsBackWhatItWrites) {
    const SettingsPropertySet set = SampleSet();
    std::string error;
    const auto read = SettingsPropertySet::Parse(set.Serialize(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->GetFmtid(), set.GetFmtid());
    EXPECT_EQ(read->GetSetName(), u"Workspace\\Bar-59392");
    // Stops the test on a different count, since the loop indexes both lists by the length of one.
    ASSERT_EQ(read->GetProperties().size(), set.GetProperties().size());
    for (std::size_t i = 0; i < set.GetProperties().size(); ++i) {
        EXPECT_EQ(read->GetProperties()[i].id, set.GetProperties()[i].id);
        EXPECT_EQ(read->GetProperties()[i].id, i + 2) << "identifiers are given from 2 upward";
        EXPECT_EQ(read->GetProperties()[i].name, set.GetProperties()[i].name);
        EXPECT_EQ(read->GetProperties()[i].value, set.GetProperties()[i].value);
    }
    // The stored name has small letters here, so the lookup has to fold accented letters too, not
    // only A to Z.
    EXPECT_NE(read->Find(u"\u00c9T\u00c9"), nullptr) << "names ignore letter case";
}

TEST(SettingsPropertySet, StreamNamesAreFiveBitsACharacter) {
    PropertySetFmtid zeros{};
    // 128 bits need 26 characters of five bits, and the leading \005 makes 27. The value 0 is
    // written as "A".
    EXPECT_EQ(PropertySetStreamName(zeros), "\005" + std::string(26, 'A'));
    PropertySetFmtid ones;
    ones.fill(0xFF);
    // 128 one bits and two zero bits: 25 groups of 31 ("5"), then 0b00111 ("H").
    EXPECT_EQ(PropertySetStreamName(ones), "\005" + std::string(25, '5') + "H");
    PropertySetFmtid first{};
    first[0] = 0x21; // bits 0 and 5: 1 in the first group, 1 in the second
    EXPECT_EQ(PropertySetStreamName(first), "\005BB" + std::string(24, 'A'));
    EXPECT_EQ(PropertySetStreamName(KeyPathFmtid("a")).size(), 27u);
    // Unlike property names, key paths keep letter case: two spellings give two identifiers.
    EXPECT_NE(KeyPathFmtid("Bars"), KeyPathFmtid("BARS"));
}

// Bytes that end right before a page that cannot be read: reading past their end stops the test.
class GuardedBytes {
public:
    GuardedBytes() : m_page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* memory = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        m_memory = static_cast<char*>(memory);
        EXPECT_EQ(mprotect(m_memory + m_page, m_page, PROT_NONE), 0);
    }
    ~GuardedBytes() { munmap(m_memory, 2 * m_page); }
    // Copies the bytes so that the last one touches the unreadable page. They must fit in one
    // page, and the returned view holds only until the next call, which writes over the same
    // memory.
    std::string_view Place(std::string_view bytes) {
        char* at = m_memory + m_page - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return {at, bytes.size()};
    }

private:
    std::size_t m_page;
    char* m_memory = nullptr;
};

TEST(SettingsPropertySet, DamagedBytesAreRefusedOrReadWithinTheirBounds) {
    const std::string bytes = SampleSet().Serialize();
    ASSERT_LT(bytes.size(), 4096u);
    GuardedBytes guarded;
    std::string error;
    // Every cut: refused or read, never read beyond the bytes.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        (void)SettingsPropertySet::Parse(guarded.Place(std::string_view(bytes).substr(0, length)), error);
    // The loop above accepts either outcome; this cut to 40 bytes must be refused, with a reason
    // given.
    EXPECT_FALSE(SettingsPropertySet::Parse(bytes.substr(0, 40), error));
    EXPECT_FALSE(error.empty());
    // Random damage, seeded.
    std::mt19937 generator(75);
    std::uniform_int_distribution<std::size_t> at(0, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string damaged = bytes;
        for (int k = 0; k < 4; ++k)
            damaged[at(generator)] = static_cast<char>(value(generator));
        // Even trials keep the full length and odd ones are also cut at a random place, so altered
        // lengths and offsets meet both whole and shortened input.
        const std::size_t keep = trial % 2 == 0 ? damaged.size() : at(generator);
        (void)SettingsPropertySet::Parse(guarded.Place(std::string_view(damaged).substr(0, keep)), error);
    }
    std::string wrongOrder = bytes;
    // The stream begins with its byte-order mark; spoiling its first byte must be enough for
    // refusal.
    wrongOrder[0] = 0;
    EXPECT_FALSE(SettingsPropertySet::Parse(wrongOrder, error));
    EXPECT_EQ(error, "not a property-set stream");
}

} // namespace
