#pragma once
// ZRTSettingsStore: the one way the desktop keeps registry-like keys and values (window layouts,
// toolbar and docking state): each key path is a property set in the current layout of the open
// settings file, each value a property of it. Values keep their type: a number (DWORD), a text
// or bytes; reading a value as another type answers false and leaves the output as it was.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SettingsPropertySet;
class ZRTStructuredStorageImpl;

class ZRTSettingsStore {
public:
    // A store on the settings storage of the process, or on the one given.
    explicit ZRTSettingsStore(ZRTStructuredStorageImpl* storage = nullptr);
    ~ZRTSettingsStore();
    ZRTSettingsStore(const ZRTSettingsStore&) = delete;
    ZRTSettingsStore& operator=(const ZRTSettingsStore&) = delete;

    // Opens the key's set, made (with the layout's storage) when missing; true when open.
    bool CreateKey(std::string_view path);
    // Opens the key's set without making anything; false without a report when the layout or
    // the key is missing.
    bool Open(std::string_view path);
    void Close();
    // Deletes a value of the open key; false when none is open or it has no such value.
    bool DeleteValue(std::string_view name);
    // Deletes the key's whole set from the current layout; sets of deeper paths stay.
    bool DeleteKey(std::string_view path);

    bool Write(std::string_view name, std::uint32_t value);
    bool Write(std::string_view name, std::string_view text);
    bool Write(std::string_view name, const std::uint8_t* bytes, std::size_t count);
    // Each true only when the open key has the value with that type.
    bool Read(std::string_view name, std::uint32_t& value) const;
    bool Read(std::string_view name, std::string& text) const;
    // `bytes` is emptied first.
    bool Read(std::string_view name, std::vector<std::uint8_t>& bytes) const;

private:
    bool Store();

    ZRTStructuredStorageImpl& m_storage;
    std::unique_ptr<SettingsPropertySet> m_key; // the set of the open key
};
