/*
 * Gives registry-like access to one open key at a time, held as a property set in memory.
 * CreateKey or Open loads the set; Read looks only at that copy, while Write and DeleteValue
 * change it and hand the whole set back to the storage through Store. The storage decides when the
 * file itself is written.
 */
#include "gui/shell/ZRTSettingsStore.h"

#include "core/TextEncoding.h"
#include "gui/shell/SettingsPropertySet.h"
#include "gui/shell/ZRTSettingsStorage.h"

// The storage is kept by reference, so one passed in must outlive this object.
ZRTSettingsStore::ZRTSettingsStore(ZRTStructuredStorageImpl* storage)
    : m_storage(storage != nullptr ? *storage : SettingsStorageImpl()) {}

ZRTSettingsStore::~ZRTSettingsStore() = default;

bool ZRTSettingsStore::CreateKey(std::string_view path) {
    if (!m_storage.CheckActive())
        return false;
    // The result replaces the key opened before even when it is null, so a failed call leaves no
    // key open.
    m_key = m_storage.OpenPropertySet(path, true);
    return m_key != nullptr;
}

bool ZRTSettingsStore::Open(std::string_view path) {
    if (!m_storage.CheckActive())
        return false;
    m_key = m_storage.OpenPropertySet(path, false);
    return m_key != nullptr;
}

void ZRTSettingsStore::Close() {
    m_key.reset();
}

bool ZRTSettingsStore::DeleteValue(std::string_view name) {
    if (m_key == nullptr || !m_key->Remove(Utf8ToWide(name)))
        return false;
    return Store();
}

bool ZRTSettingsStore::DeleteKey(std::string_view path) {
    // An open set of the same key is dropped first; otherwise the next Write would store it and
    // bring the deleted key back.
    if (m_key != nullptr && m_key->GetFmtid() == KeyPathFmtid(path))
        m_key.reset();
    return m_storage.DeletePropertySet(path);
}

bool ZRTSettingsStore::Store() {
    // Needs an open key: the callers test m_key before they come here.
    return m_storage.StorePropertySet(*m_key);
}

bool ZRTSettingsStore::Write(std::string_view name, std::uint32_t value) {
    if (m_key == nullptr)
        return false;
    m_key->Set(Utf8ToWide(name), value);
    return Store();
}

bool ZRTSettingsStore::Write(std::string_view name, std::string_view text) {
    if (m_key == nullptr)
        return false;
    m_key->Set(Utf8ToWide(name), std::string(text));
    return Store();
}

bool ZRTSettingsStore::Write(std::string_view name, const std::uint8_t* bytes, std::size_t count) {
    if (m_key == nullptr)
        return false;
    m_key->Set(Utf8ToWide(name), PropertyBlob{{bytes, bytes + count}});
    return Store();
}

bool ZRTSettingsStore::Read(std::string_view name, std::uint32_t& value) const {
    const SettingsPropertySet::Property* property =
        m_key != nullptr ? m_key->Find(Utf8ToWide(name)) : nullptr;
    // get_if answers null for a value of another type, so a number read as text gives false.
    const auto* number = property != nullptr ? std::get_if<std::uint32_t>(&property->value) : nullptr;
    if (number == nullptr)
        return false;
    value = *number;
    return true;
}

bool ZRTSettingsStore::Read(std::string_view name, std::string& text) const {
    const SettingsPropertySet::Property* property =
        m_key != nullptr ? m_key->Find(Utf8ToWide(name)) : nullptr;
    const auto* found = property != nullptr ? std::get_if<std::string>(&property->value) : nullptr;
    if (found == nullptr)
        return false;
    text = *found;
    return true;
}

bool ZRTSettingsStore::Read(std::string_view name, std::vector<std::uint8_t>& bytes) const {
    // Cleared before the lookup, so a failed read leaves the output empty, unlike the other two
    // overloads.
    bytes.clear();
    const SettingsPropertySet::Property* property =
        m_key != nullptr ? m_key->Find(Utf8ToWide(name)) : nullptr;
    const auto* blob = property != nullptr ? std::get_if<PropertyBlob>(&property->value) : nullptr;
    if (blob == nullptr)
        return false;
    bytes = blob->bytes;
    return true;
}
