/*
 * Converts a set of named values to and from the bytes of an OLE property-set stream, and derives
 * the format id and stream name that belong to a registry-like key path. Serialize writes a header
 * and one section: a table of ids and offsets, a dictionary of names, the code page and then the
 * values. Parse reads the first section back, and it needs the code page before the names and the
 * names before the values. Writer and Reader handle the little-endian bytes; Parse checks ranges
 * with Reader::Has before it reads. Names are compared without regard to case by SameName.
 */
#include "gui/shell/SettingsPropertySet.h"

#include "core/Ripemd160.h"
#include "core/TextEncoding.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kByteOrder = 0xFFFE;
constexpr std::uint32_t kSystemIdentifier = 0x00020006; // a 32-bit Windows system, version 6
constexpr std::uint32_t kCodePageUnicode = 1200;
constexpr std::uint16_t kTypeI2 = 0x0002;
constexpr std::uint16_t kTypeUI4 = 0x0013;
constexpr std::uint16_t kTypeLpstr = 0x001E;
constexpr std::uint16_t kTypeBlob = 0x0041;
// Ids 0 and 1 are reserved by the format for the dictionary and the code page, so the first real
// property gets 2.
constexpr std::uint32_t kDictionaryId = 0;
constexpr std::uint32_t kCodePageId = 1;
constexpr std::uint32_t kFirstPropertyId = 2;

// Upper case for the letters of ASCII and Latin-1, which key and value names use.
char16_t Fold(char16_t c) {
    // Upper case lies 0x20 lower, so 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter,
    // and 0xFF is left out because its upper case lies outside Latin-1.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    return c;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    // The sizes are compared first because std::equal is given no end for `b` and would read past
    // a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

// Builds the stream by appending. Numbers are split by shifts, so the bytes come out little-endian
// on any machine.
class Writer {
public:
    void U16(std::uint16_t v) {
        m_bytes.push_back(static_cast<char>(v & 0xFF));
        m_bytes.push_back(static_cast<char>(v >> 8));
    }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void Bytes(const void* data, std::size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    // Counts from the start of the stream. The section starts at byte 48, a multiple of 4, so
    // values are aligned within the section as well.
    void Align4() {
        while (m_bytes.size() % 4 != 0)
            m_bytes.push_back('\0');
    }
    // Overwrites four bytes that must have been written already; it does not lengthen the stream.
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    // A UTF-16 text with its terminator, little-endian.
    void Wide(std::u16string_view text) {
        for (char16_t c : text)
            U16(c);
        U16(0);
    }
    std::size_t Size() const { return m_bytes.size(); }
    std::string Take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Reads numbers at byte positions in a view it does not own. U16 and U32 check nothing themselves,
// so the caller has to ask Has first.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool Has(std::size_t at, std::size_t count) const {
        // Subtracts rather than adding `at` and `count`, since a sum of large values could wrap
        // round and pass.
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::uint16_t U16(std::size_t at) const {
        return static_cast<std::uint16_t>(Byte(at) | (Byte(at + 1) << 8));
    }
    std::uint32_t U32(std::size_t at) const {
        return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) |
               (static_cast<std::uint32_t>(Byte(at + 3)) << 24);
    }
    std::string_view Slice(std::size_t at, std::size_t count) const { return m_bytes.substr(at, count); }

private:
    // Goes through unsigned char, or a byte of 0x80 and above could turn negative and fill the
    // upper bits.
    std::uint32_t Byte(std::size_t at) const { return static_cast<unsigned char>(m_bytes[at]); }
    std::string_view m_bytes;
};

std::u16string WideFromLittleEndian(std::string_view bytes) {
    std::u16string text;
    // Takes whole pairs of bytes; an odd last byte is dropped. The zeros at the end, terminator
    // included, are then cut off.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

std::string NarrowWithoutTerminator(std::string_view bytes) {
    std::string text(bytes);
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

} // namespace

const PropertySetFmtid& SettingsPropertySetClassId() {
    // 5D18DF4C-B4F7-4CB1-8203-9D73840156E1 in its memory layout: the first three fields
    // little-endian, the last eight bytes in order.
    static const PropertySetFmtid id = {0x4C, 0xDF, 0x18, 0x5D, 0xF7, 0xB4, 0xB1, 0x4C,
                                        0x82, 0x03, 0x9D, 0x73, 0x84, 0x01, 0x56, 0xE1};
    return id;
}

PropertySetFmtid KeyPathFmtid(std::string_view keyPath) {
    const Ripemd160Digest digest = Ripemd160(keyPath);
    PropertySetFmtid fmtid{};
    // The digest has 20 bytes, of which the first 16 are kept. The path is passed on as given, so
    // two spellings that differ in case lead to different ids.
    std::copy_n(digest.begin(), fmtid.size(), fmtid.begin());
    return fmtid;
}

std::string PropertySetStreamName(const PropertySetFmtid& fmtid) {
    static constexpr char kMap[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    std::string name = "\005";
    // 26 groups of 5 bits cover the 128 bits of the id, lowest bit first, and make a name of 27
    // characters with the leading byte 5. A first byte of 0x4C has the low five bits 01100, which
    // is 12, so the first letter is M.
    for (int group = 0; group < 26; ++group) {
        unsigned value = 0;
        for (int bit = 0; bit < 5; ++bit) {
            const int index = group * 5 + bit; // bits 128 and 129 are the two zero bits added
            if (index < 128 && ((fmtid[index / 8] >> (index % 8)) & 1) != 0)
                value |= 1u << bit;
        }
        name.push_back(kMap[value]);
    }
    return name;
}

SettingsPropertySet::SettingsPropertySet(const PropertySetFmtid& fmtid, std::u16string setName)
    : m_fmtid(fmtid), m_setName(std::move(setName)) {}

// The pointer leads into m_properties and may dangle after a Set that adds or a Remove.
const SettingsPropertySet::Property* SettingsPropertySet::Find(std::u16string_view name) const {
    for (const Property& property : m_properties)
        if (SameName(property.name, name))
            return &property;
    return nullptr;
}

void SettingsPropertySet::Set(std::u16string_view name, PropertyValue value) {
    for (Property& property : m_properties)
        if (SameName(property.name, name)) {
            // An existing property keeps its id, its place and the spelling of its first name; the
            // value alone changes.
            property.value = std::move(value);
            return;
        }
    std::uint32_t next = kFirstPropertyId;
    // A new id is one above the highest in use: with 2, 3 and 5 the next is 6, and the gap at 4
    // stays.
    for (const Property& property : m_properties)
        next = std::max(next, property.id + 1);
    m_properties.push_back({next, std::u16string(name), std::move(value)});
}

bool SettingsPropertySet::Remove(std::u16string_view name) {
    const auto found = std::find_if(m_properties.begin(), m_properties.end(),
                                    [&](const Property& property) { return SameName(property.name, name); });
    if (found == m_properties.end())
        return false;
    m_properties.erase(found);
    return true;
}

// Offsets and sizes that are not known yet are written as zeros and patched once the parts behind
// them exist.
std::string SettingsPropertySet::Serialize() const {
    Writer out;
    out.U16(kByteOrder);
    out.U16(0);
    out.U32(kSystemIdentifier);
    out.Bytes(m_classId.data(), m_classId.size());
    out.U32(1);
    out.Bytes(m_fmtid.data(), m_fmtid.size());
    // The offset of the section: 28 bytes of header plus 20 for this format id and offset make 48,
    // exactly what has been written after this line.
    out.U32(48);

    const std::size_t section = out.Size();
    // Two more than the properties, for the dictionary and the code page.
    const std::uint32_t count = static_cast<std::uint32_t>(m_properties.size()) + 2;
    out.U32(0); // the section's size, patched below
    out.U32(count);
    const std::size_t table = out.Size();
    for (std::uint32_t i = 0; i < count; ++i) {
        out.U32(0);
        out.U32(0);
    }
    std::size_t entry = 0;
    // Fills the next table entry with the id and the current position, counted from the section's
    // start. It must run once for each of the `count` entries, just before that entry's data. With
    // one property the table holds 3 entries, so the dictionary starts at 8 + 24 = 32.
    auto begin = [&](std::uint32_t id) {
        out.PatchU32(table + 8 * entry, id);
        out.PatchU32(table + 8 * entry + 4, static_cast<std::uint32_t>(out.Size() - section));
        ++entry;
    };

    begin(kDictionaryId);
    // The dictionary lists each property and, under id 0, the name of the set; the code page has
    // no name. Two properties make a count of 4 and 3 entries here.
    out.U32(count - 1);
    auto dictionaryEntry = [&](std::uint32_t id, std::u16string_view name) {
        out.U32(id);
        // The length is in characters with the terminator, not in bytes: "ab" gives 3, takes 6
        // bytes and is padded to 8.
        out.U32(static_cast<std::uint32_t>(name.size() + 1));
        out.Wide(name);
        out.Align4();
    };
    dictionaryEntry(kDictionaryId, m_setName);
    for (const Property& property : m_properties)
        dictionaryEntry(property.id, property.name);

    begin(kCodePageId);
    out.U16(kTypeI2);
    out.U16(0);
    out.U16(static_cast<std::uint16_t>(kCodePageUnicode));
    // Fills the two-byte value up to four bytes, so the next value starts aligned.
    out.U16(0);

    for (const Property& property : m_properties) {
        begin(property.id);
        if (const auto* number = std::get_if<std::uint32_t>(&property.value)) {
            out.U16(kTypeUI4);
            out.U16(0);
            out.U32(*number);
        } else if (const auto* text = std::get_if<std::string>(&property.value)) {
            const std::u16string wide = Utf8ToWide(*text);
            out.U16(kTypeLpstr);
            out.U16(0);
            // Unlike in the dictionary, this size is in bytes, as UTF-16 with the terminator:
            // "abc" gives 8.
            out.U32(static_cast<std::uint32_t>(2 * (wide.size() + 1)));
            out.Wide(wide);
            out.Align4();
        } else {
            const auto& blob = std::get<PropertyBlob>(property.value);
            out.U16(kTypeBlob);
            out.U16(0);
            // The size leaves out the padding: a blob of 5 bytes says 5 and is followed by 3
            // zeros.
            out.U32(static_cast<std::uint32_t>(blob.bytes.size()));
            out.Bytes(blob.bytes.data(), blob.bytes.size());
            out.Align4();
        }
    }
    // The section's size includes its own two leading words, the size and the count.
    out.PatchU32(section, static_cast<std::uint32_t>(out.Size() - section));
    return out.Take();
}

// Damage to the header, the table or the dictionary fails the whole parse with a reason in
// `error`. A single value that cannot be used is left out and the rest is still read.
std::optional<SettingsPropertySet> SettingsPropertySet::Parse(std::string_view bytes, std::string& error) {
    const Reader in(bytes);
    if (!in.Has(0, 48) || in.U16(0) != kByteOrder) {
        error = "not a property-set stream";
        return std::nullopt;
    }
    if (in.U32(24) < 1) {
        error = "the property set has no section";
        return std::nullopt;
    }
    SettingsPropertySet set;
    std::copy_n(bytes.begin() + 8, 16, set.m_classId.begin());
    std::copy_n(bytes.begin() + 28, 16, set.m_fmtid.begin());
    const std::size_t section = in.U32(44);
    // The first check covers the size word, which the second one then reads to test the whole
    // section.
    if (!in.Has(section, 8) || !in.Has(section, in.U32(section))) {
        error = "the property set's section lies beyond the stream";
        return std::nullopt;
    }
    const std::size_t sectionSize = in.U32(section);
    const std::uint32_t count = in.U32(section + 4);
    // Keeps the table reads below inside the section. Dividing avoids the overflow that 8 * count
    // could bring; a section of 40 bytes has room for (40 - 8) / 8 = 4 entries.
    if (sectionSize < 8 || count > (sectionSize - 8) / 8) {
        error = "the property set's section lists more properties than it holds";
        return std::nullopt;
    }
    // Turns an entry's offset into a position in the stream, or none when it points past the
    // section. The index must be below `count`.
    auto offsetOf = [&](std::uint32_t i) -> std::optional<std::size_t> {
        const std::size_t at = in.U32(section + 8 + 8 * i + 4);
        if (at >= sectionSize)
            return std::nullopt;
        return section + at;
    };
    // Ends where the section ends but keeps the stream's positions, so a value that runs on into
    // later bytes fails its Has check.
    const Reader sectionIn(bytes.substr(0, section + sectionSize));

    // Looked up in a pass of its own because the table may list the dictionary first, and the code
    // page decides how wide its characters are. Without a usable entry UTF-16 is assumed.
    std::uint32_t codePage = kCodePageUnicode;
    for (std::uint32_t i = 0; i < count; ++i)
        if (in.U32(section + 8 + 8 * i) == kCodePageId) {
            const auto at = offsetOf(i);
            if (at && sectionIn.Has(*at, 6) && sectionIn.U16(*at) == kTypeI2)
                codePage = sectionIn.U16(*at + 4);
        }
    const bool wide = codePage == kCodePageUnicode;
    // Under any other code page the bytes are read as UTF-8.
    auto text = [&](std::string_view raw) {
        return wide ? WideFromLittleEndian(raw) : Utf8ToWide(NarrowWithoutTerminator(raw));
    };

    std::vector<std::pair<std::uint32_t, std::u16string>> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (in.U32(section + 8 + 8 * i) != kDictionaryId)
            continue;
        const auto at = offsetOf(i);
        if (!at || !sectionIn.Has(*at, 4)) {
            error = "the property set's dictionary lies beyond its section";
            return std::nullopt;
        }
        std::size_t pos = *at + 4;
        // The number of entries comes from the stream, but each round needs 8 more bytes, so an
        // inflated number ends in the error below.
        for (std::uint32_t e = 0, entries = sectionIn.U32(*at); e < entries; ++e) {
            if (!sectionIn.Has(pos, 8)) {
                error = "the property set's dictionary is cut short";
                return std::nullopt;
            }
            const std::uint32_t id = sectionIn.U32(pos);
            // Counted in characters for UTF-16 and in bytes otherwise.
            const std::size_t length = static_cast<std::size_t>(sectionIn.U32(pos + 4)) * (wide ? 2 : 1);
            if (!sectionIn.Has(pos + 8, length)) {
                error = "the property set's dictionary is cut short";
                return std::nullopt;
            }
            names.emplace_back(id, text(sectionIn.Slice(pos + 8, length)));
            pos += 8 + length;
            // UTF-16 names are padded to four bytes, as dictionaryEntry writes them; names under
            // other code pages follow each other directly.
            if (wide)
                pos = (pos + 3) / 4 * 4;
        }
    }
    // The first entry with an id wins when it occurs twice. The pointer stays valid because
    // `names` no longer changes from here on.
    auto nameOf = [&](std::uint32_t id) -> const std::u16string* {
        for (const auto& [entryId, name] : names)
            if (entryId == id)
                return &name;
        return nullptr;
    };
    if (const std::u16string* setName = nameOf(kDictionaryId))
        set.m_setName = *setName;

    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t id = in.U32(section + 8 + 8 * i);
        if (id == kDictionaryId || id == kCodePageId)
            continue;
        const auto at = offsetOf(i);
        const std::u16string* name = nameOf(id);
        // A property without a name could not be found by Find, so it is skipped, as is one too
        // short for its type and first word.
        if (!at || name == nullptr || !sectionIn.Has(*at, 8))
            continue;
        const std::uint16_t type = sectionIn.U16(*at);
        // The value itself for a number; for a text or a blob, the count of bytes that follow.
        const std::uint32_t word = sectionIn.U32(*at + 4);
        // A value of another type, or one whose bytes run past the section, matches no branch and
        // is left out.
        if (type == kTypeUI4) {
            set.m_properties.push_back({id, *name, word});
        } else if (type == kTypeLpstr && sectionIn.Has(*at + 8, word)) {
            set.m_properties.push_back({id, *name, WideToAnsi(text(sectionIn.Slice(*at + 8, word)))});
        } else if (type == kTypeBlob && sectionIn.Has(*at + 8, word)) {
            const std::string_view raw = sectionIn.Slice(*at + 8, word);
            set.m_properties.push_back({id, *name, PropertyBlob{{raw.begin(), raw.end()}}});
        }
    }
    return set;
}
