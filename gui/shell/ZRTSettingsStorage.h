#pragma once
// The settings file of the desktop: one compound file open at a time, in which the desktop keeps
// its window layouts (one storage per layout under "Layouts", holding one property set per
// registry-like key path), its open-file lists and markers (streams under "Config" and "ZRT_UI")
// and the pane properties. The open file is a tree in memory; it reaches the disk at the commit
// points only: selecting a layout, copying a layout to a file, opening another file, closing,
// and the end of the process. Each commit writes the whole file anew beside the old one and
// then replaces it.
//
// Failures of the file are shown in a message box ("Critical error") and never thrown; the
// operation then goes on without the element that failed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CompoundNode;
class SettingsPropertySet;

// A list of storage names from the root of the settings file downwards.
class StoragePathI {
public:
    virtual const char16_t* const* begin() const = 0;
    virtual const char16_t* const* end() const = 0;
    virtual ~StoragePathI() = default;
};

// A storage path over a fixed array of names, which it does not own.
class StoragePath : public StoragePathI {
public:
    StoragePath(const char16_t* const* first, const char16_t* const* last) : m_first(first), m_last(last) {}
    const char16_t* const* begin() const override { return m_first; }
    const char16_t* const* end() const override { return m_last; }

private:
    const char16_t* const* m_first;
    const char16_t* const* m_last;
};

// The four places of the settings file: {"Config"}, {"ZRT_UI", "Files"},
// {"ZRT_UI", "LayoutSetting"} and {"ZRT_UI", "Properties"}.
extern const StoragePathI* const ConfigStoragePath;
extern const StoragePathI* const FilesStoragePath;
extern const StoragePathI* const LayoutSettingStoragePath;
extern const StoragePathI* const PropertiesStoragePath;

class ZRTSettingsStorageI {
public:
    // Opens the file as the settings file, creating it when writable and missing; false, and
    // nothing changes, when the path is the one stored already (also after Close).
    virtual bool Open(const std::string& path, bool readOnly) = 0;
    // Commits and closes the open file; the stored path stays.
    virtual void Close() = 0;
    virtual std::string GetPath() const = 0;
    // Commits the file and makes the name the current layout.
    virtual void SelectLayout(const std::u16string& name) = 0;
    virtual std::u16string GetLayoutName() const = 0;
    // Whether the current layout's storage exists.
    virtual bool HasLayout() = 0;
    // Writes the whole open file to the path; the open file stays open and uncommitted.
    virtual void SaveCopyAs(const std::string& path) = 0;
    // Copies one layout of the open file into a layout of the file at the path (made when
    // missing): sets of the same key are replaced, the target's others stay.
    virtual void CopyLayoutToFile(const std::u16string& source, const std::u16string& target,
                                  const std::string& path) = 0;
    // The stream's bytes, written whole or read whole; storages missing on the way are made (in
    // a writable file); a missing stream reads as empty. An empty sub-storage adds no level.
    virtual void WriteStream(const StoragePathI& path, const std::u16string& subStorage,
                             const std::u16string& name, const std::string& data) = 0;
    virtual std::string ReadStream(const StoragePathI& path, const std::u16string& subStorage,
                                   const std::u16string& name) = 0;
    // The same with the data as UTF-16, kept in the stream as UTF-8.
    virtual void WriteStreamW(const StoragePathI& path, const std::u16string& subStorage,
                              const std::u16string& name, const std::u16string& data) = 0;
    virtual std::u16string ReadStreamW(const StoragePathI& path, const std::u16string& subStorage,
                                       const std::u16string& name) = 0;
    virtual ~ZRTSettingsStorageI() = default;
};

// The settings storage of the process; tests make their own.
class ZRTStructuredStorageImpl : public ZRTSettingsStorageI {
public:
    ZRTStructuredStorageImpl();
    // Commits the open file.
    ~ZRTStructuredStorageImpl() override;

    bool Open(const std::string& path, bool readOnly) override;
    void Close() override;
    std::string GetPath() const override { return m_path; }
    void SelectLayout(const std::u16string& name) override;
    std::u16string GetLayoutName() const override;
    bool HasLayout() override;
    void SaveCopyAs(const std::string& path) override;
    void CopyLayoutToFile(const std::u16string& source, const std::u16string& target,
                          const std::string& path) override;
    void WriteStream(const StoragePathI& path, const std::u16string& subStorage, const std::u16string& name,
                     const std::string& data) override;
    std::string ReadStream(const StoragePathI& path, const std::u16string& subStorage,
                           const std::u16string& name) override;
    void WriteStreamW(const StoragePathI& path, const std::u16string& subStorage, const std::u16string& name,
                      const std::u16string& data) override;
    std::u16string ReadStreamW(const StoragePathI& path, const std::u16string& subStorage,
                               const std::u16string& name) override;

    // Closes the open file and forgets its path, as at the start of the process (tests).
    void ResetForTests() {
        Close();
        m_path.clear();
    }

    // --- For the registry-like store -------------------------------------------------------

    // Whether a file is open; when not, shows the box "Critical error" captioned "Main settings
    // storage object not active".
    bool CheckActive() const;
    // The current layout's storage, made when `create`; null when it is missing, when the file
    // has no root, or when no file is open.
    CompoundNode* LayoutStorage(bool create);
    // The property set of the key in the current layout: made (named after the key) when
    // `create` and missing. Null when it or the layout is missing.
    std::unique_ptr<SettingsPropertySet> OpenPropertySet(std::string_view keyPath, bool create);
    // Writes the set back into the current layout.
    bool StorePropertySet(const SettingsPropertySet& set);
    // Deletes the key's set from the current layout; false when there is none.
    bool DeletePropertySet(std::string_view keyPath);

private:
    struct MainSettingsStorage;
    CompoundNode* StreamStorage(const StoragePathI& path, const std::u16string& subStorage);
    void Commit();

    std::unique_ptr<MainSettingsStorage> m_main;
    std::string m_path;
};

// The settings storage of the process, committed at its end.
ZRTSettingsStorageI* SettingsStorage();
ZRTStructuredStorageImpl& SettingsStorageImpl();

// Shows a message box of the settings file with caption "Critical error" and the error icon.
void ShowSettingsStorageError(const std::string& text);
