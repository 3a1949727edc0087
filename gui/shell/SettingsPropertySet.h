#pragma once
// One property set of a settings file: the values that the desktop keeps under one registry-like
// key path, in the published serialized property-set format (one section, code page 1200, a
// dictionary that names every property). The set is identified by its format identifier (FMTID),
// which is the start of the key path's RIPEMD-160 digest, and is kept in the stream whose name
// the format derives from that identifier.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using PropertySetFmtid = std::array<std::uint8_t, 16>;

// The class identifier that every settings property set carries:
// 5D18DF4C-B4F7-4CB1-8203-9D73840156E1.
const PropertySetFmtid& SettingsPropertySetClassId();

// The FMTID of a key path: the first 16 bytes of the RIPEMD-160 digest of its text (case kept,
// no terminator), in digest order.
PropertySetFmtid KeyPathFmtid(std::string_view keyPath);

// The stream name of a property set: "\005" and 26 characters from "A".."Z", "0".."5", each the
// next five bits of the identifier's 16 bytes, least significant bit first (UTF-8).
std::string PropertySetStreamName(const PropertySetFmtid& fmtid);

// A property's value: a 32-bit unsigned number (VT_UI4), a text (VT_LPSTR, kept as UTF-8) or bytes
// (VT_BLOB).
struct PropertyBlob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PropertyBlob&) const = default;
};
using PropertyValue = std::variant<std::uint32_t, std::string, PropertyBlob>;

class SettingsPropertySet {
public:
    struct Property {
        std::uint32_t id;
        std::u16string name;
        PropertyValue value;
    };

    SettingsPropertySet() = default;
    SettingsPropertySet(const PropertySetFmtid& fmtid, std::u16string setName);

    const PropertySetFmtid& GetFmtid() const { return m_fmtid; }
    // The name of property 0: the key path the set was made for.
    const std::u16string& GetSetName() const { return m_setName; }

    // The property of that name (names compare without regard to letter case), or null.
    const Property* Find(std::u16string_view name) const;
    // Sets the value, adding a property with the next free identifier (from 2) when none has
    // that name.
    void Set(std::u16string_view name, PropertyValue value);
    // False when no property has that name.
    bool Remove(std::u16string_view name);
    const std::vector<Property>& GetProperties() const { return m_properties; }

    // The stream's bytes.
    std::string Serialize() const;
    // The set kept in the bytes, or nothing with the reason in `error` when they are not a
    // property-set stream of one section. Properties of other types than the three above are
    // dropped; their dictionary names go with them.
    static std::optional<SettingsPropertySet> Parse(std::string_view bytes, std::string& error);

private:
    PropertySetFmtid m_fmtid{};
    PropertySetFmtid m_classId = SettingsPropertySetClassId();
    std::u16string m_setName;
    std::vector<Property> m_properties;
};
