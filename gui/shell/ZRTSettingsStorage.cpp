/*
 * Keeps the settings file as a tree of named storages and streams in memory, and reaches the disk
 * by writing the whole tree. Open reads or makes the tree. Layout calls then work through
 * LayoutStorage, which caches the current layout's node, and stream calls through StreamStorage,
 * which walks a path from the root. Both hand out nodes of the live tree, so an edit lasts beyond
 * the process only when a commit follows. File failures become a message box and a null, false or
 * empty result that the callers pass on.
 */
#include "gui/shell/ZRTSettingsStorage.h"

#include "KivStd/values/ConsoleMessageBox.h"
#include "core/TextEncoding.h"
#include "gui/shell/CompoundFile.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/shell/SettingsPropertySet.h"

#include <QCoreApplication>

#include <boost/numeric/conversion/converter_policies.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

namespace {

constexpr int kIconError = 0x10;
constexpr int kIconWarning = 0x30;

const char16_t* const kConfigSegments[] = {u"Config"};
const char16_t* const kFilesSegments[] = {u"ZRT_UI", u"Files"};
const char16_t* const kLayoutSettingSegments[] = {u"ZRT_UI", u"LayoutSetting"};
const char16_t* const kPropertiesSegments[] = {u"ZRT_UI", u"Properties"};

// The path objects store only pointers into the arrays above, so those arrays must live as long as
// the paths do. For the files path, begin points at "ZRT_UI" and end one past "Files", which makes
// two steps.
const StoragePath kConfigPath(std::begin(kConfigSegments), std::end(kConfigSegments));
const StoragePath kFilesPath(std::begin(kFilesSegments), std::end(kFilesSegments));
const StoragePath kLayoutSettingPath(std::begin(kLayoutSettingSegments), std::end(kLayoutSettingSegments));
const StoragePath kPropertiesPath(std::begin(kPropertiesSegments), std::end(kPropertiesSegments));

// The desktop's box; without the desktop's application object (a tool, or the end of the
// process, when the last commit runs) the process's console box.
void ShowBox(const std::string& text, const char* caption, int icon) {
    if (QCoreApplication::instance() != nullptr)
        ShowMessageBox(text, caption, icon == kIconError ? MessageBoxIcon::Error : MessageBoxIcon::Warning);
    else
        GetMessageBoxHook()(text.c_str(), caption, icon);
}

bool FileExists(const std::string& path) {
    struct stat status {};
    // A directory counts as existing too, and a stat call that fails for whatever reason counts as
    // a missing file.
    return stat(path.c_str(), &status) == 0;
}

// The storage or stream of that name under `parent`: made when missing (a storage when
// `storage`), opened when present. A name beyond the format's limit, or an element of the
// other kind, is reported and answers null.
CompoundNode* CreateOrOpen(CompoundNode* parent, const std::u16string& name, bool storage) {
    // A null parent passes through without a box because the step that produced it has reported
    // already. That lets calls be nested, and one failure shows one message.
    if (parent == nullptr)
        return nullptr;
    const std::string narrow = WideToAnsi(name);
    // The length is counted in UTF-16 units of the wide name, not in bytes of the converted one.
    if (name.empty() || name.size() > kCompoundNameLimit) {
        ShowSettingsStorageError(
            "The name \"" + narrow +
            "\" is not a valid name of a settings-file element: " + "it must have 1 to 31 characters.");
        return nullptr;
    }
    CompoundNode* node = parent->Find(narrow);
    if (node == nullptr)
        return parent->Add(narrow, storage);
    // Handing back an element of the wrong kind would let a caller put children under a stream or
    // bytes into a storage.
    if (node->IsStorage() != storage) {
        ShowSettingsStorageError("\"" + narrow + "\" exists already in the settings file as " +
                                 (storage ? "a stream" : "a storage") + ".");
        return nullptr;
    }
    return node;
}

// The storage of that name, or null without a report when it is missing.
CompoundNode* OpenOnly(CompoundNode* parent, const std::u16string& name) {
    if (parent == nullptr)
        return nullptr;
    CompoundNode* node = parent->Find(WideToAnsi(name));
    // A stream of that name counts as missing here, whereas CreateOrOpen reports it.
    return node != nullptr && node->IsStorage() ? node : nullptr;
}

// A writable tree for the file at the path: its own when it can be read, a new one when it
// does not exist. Null, after a report, when it exists and cannot be read.
std::unique_ptr<CompoundNode> ReadOrNew(const std::string& path) {
    if (!FileExists(path))
        return std::make_unique<CompoundNode>("Root Entry", true);
    std::string error;
    // An unreadable file must give null and not an empty tree: CopyLayoutToFile writes the tree
    // back to the same path, which would wipe what the file holds.
    auto root = ReadCompoundFile(path, error);
    if (root == nullptr)
        ShowSettingsStorageError("The settings file \"" + path + "\" cannot be read: " + error + ".");
    return root;
}

bool WriteReported(const CompoundNode& root, const std::string& path) {
    std::string error;
    int number = 0;
    if (WriteCompoundFile(root, path, error, &number))
        return true;
    // A refused access shows two boxes, this warning first and then the general error below, which
    // appears for every failed write.
    if (number == EACCES || number == EPERM || number == EROFS)
        ShowBox("Unable to create file. Access denied: " + path, "Critical error", kIconWarning);
    ShowSettingsStorageError("The settings file \"" + path + "\" cannot be written: " + error + ".");
    return false;
}

} // namespace

const StoragePathI* const ConfigStoragePath = &kConfigPath;
const StoragePathI* const FilesStoragePath = &kFilesPath;
const StoragePathI* const LayoutSettingStoragePath = &kLayoutSettingPath;
const StoragePathI* const PropertiesStoragePath = &kPropertiesPath;

void ShowSettingsStorageError(const std::string& text) {
    ShowBox(text, "Critical error", kIconError);
}

// The open settings file: its tree (null when it could not be opened), its place and its
// current layout.
struct ZRTStructuredStorageImpl::MainSettingsStorage {
    // Each Open builds a new state, so the current layout is "Default" again until SelectLayout is
    // called.
    std::u16string layoutName = u"Default";
    std::unique_ptr<CompoundNode> root;
    // This pointer and the next one point into the tree owned by root and own nothing. They must
    // be dropped or looked up again when their node goes away.
    CompoundNode* layouts = nullptr;
    CompoundNode* layout = nullptr; // the current layout's storage, found on demand
    std::string path;
    bool readOnly = false;

    // For a read-only file the edits stay in the tree and end with it. The result of the write is
    // dropped because a failure has been shown already, and the tree remains for the next commit.
    void Commit() const {
        if (root != nullptr && !readOnly)
            WriteReported(*root, path);
    }
    // Runs whenever m_main is replaced or reset, which is why Open and Close contain no commit of
    // their own.
    ~MainSettingsStorage() { Commit(); }
};

// The constructor and destructor are defined here because unique_ptr needs the complete
// MainSettingsStorage to delete it, and the header only declares that type.
ZRTStructuredStorageImpl::ZRTStructuredStorageImpl() = default;
ZRTStructuredStorageImpl::~ZRTStructuredStorageImpl() = default;

bool ZRTStructuredStorageImpl::Open(const std::string& path, bool readOnly) {
    // The stored path starts empty, so an empty path is refused from the start as well.
    if (path == m_path)
        return false;
    auto main = std::make_unique<MainSettingsStorage>();
    main->path = path;
    main->readOnly = readOnly;
    if (!FileExists(path)) {
        if (readOnly) {
            ShowSettingsStorageError("The settings file \"" + path + "\" does not exist.");
        } else {
            auto root = std::make_unique<CompoundNode>("Root Entry", true);
            // The empty tree is written at once, so a place that cannot be written shows up now
            // and not at the first commit. In that case root stays null and later edits find no
            // tree.
            if (WriteReported(*root, path))
                main->root = std::move(root);
        }
    } else {
        std::string error;
        main->root = ReadCompoundFile(path, error);
        if (main->root == nullptr) {
            ShowSettingsStorageError("The settings file \"" + path + "\" cannot be read: " + error + ".");
            // A writable file that cannot be read starts anew, so that the next commit leaves a
            // sound file in its place.
            if (!readOnly)
                main->root = std::make_unique<CompoundNode>("Root Entry", true);
        }
    }
    // In a new file this storage exists only in memory until the next commit, and in a read-only
    // file it never gets further. When "Layouts" is present as a stream, layouts stays null and no
    // layout can be reached.
    if (main->root != nullptr)
        main->layouts = CreateOrOpen(main->root.get(), u"Layouts", true);
    // The move destroys the previous state, and its destructor writes the old file. The path is
    // stored and true returned even when root is null, so true means that the switch was made, not
    // that the file could be read.
    m_main = std::move(main);
    m_path = path;
    return true;
}

void ZRTStructuredStorageImpl::Close() {
    m_main.reset();
}

bool ZRTStructuredStorageImpl::CheckActive() const {
    if (m_main != nullptr)
        return true;
    ShowBox("Critical error", "Main settings storage object not active", kIconError);
    return false;
}

void ZRTStructuredStorageImpl::Commit() {
    if (m_main != nullptr)
        m_main->Commit();
}

void ZRTStructuredStorageImpl::SelectLayout(const std::u16string& name) {
    if (!CheckActive())
        return;
    Commit();
    m_main->layoutName = name;
    // Without this reset LayoutStorage would keep returning the old layout's node under the new
    // name. The new layout's storage is not made here but at the first call that asks for
    // creation.
    m_main->layout = nullptr;
}

std::u16string ZRTStructuredStorageImpl::GetLayoutName() const {
    if (!CheckActive())
        return {};
    return m_main->layoutName;
}

bool ZRTStructuredStorageImpl::HasLayout() {
    if (!CheckActive())
        return false;
    // Asking must not make the layout, hence the lookup without creation.
    return LayoutStorage(false) != nullptr;
}

CompoundNode* ZRTStructuredStorageImpl::LayoutStorage(bool create) {
    if (m_main == nullptr || m_main->layouts == nullptr)
        return nullptr;
    // Only a hit is cached. If HasLayout finds nothing, the pointer stays null and a later call
    // with create set can still make the storage; once it is found, create no longer matters.
    if (m_main->layout == nullptr)
        m_main->layout = create ? CreateOrOpen(m_main->layouts, m_main->layoutName, true)
                                : OpenOnly(m_main->layouts, m_main->layoutName);
    return m_main->layout;
}

void ZRTStructuredStorageImpl::SaveCopyAs(const std::string& path) {
    if (!CheckActive() || m_main->root == nullptr)
        return;
    // Bypasses Commit and its read-only check, so a file opened read-only can be copied too, along
    // with the edits held in memory.
    WriteReported(*m_main->root, path);
}

void ZRTStructuredStorageImpl::CopyLayoutToFile(const std::u16string& source, const std::u16string& target,
                                                const std::string& path) {
    if (!CheckActive() || m_main->root == nullptr)
        return;
    Commit();
    m_main->layout = nullptr;
    std::unique_ptr<CompoundNode> targetRoot = ReadOrNew(path);
    if (targetRoot == nullptr)
        return;
    CompoundNode* targetLayout = CreateOrOpen(CreateOrOpen(targetRoot.get(), u"Layouts", true), target, true);
    // A missing source layout is made empty in the open file, and the copy then adds no sets to
    // the target.
    CompoundNode* sourceLayout = CreateOrOpen(m_main->layouts, source, true);
    if (targetLayout == nullptr || sourceLayout == nullptr)
        return;
    // Elements are put one by one, so the target layout is merged and not replaced. With sets A
    // and B in the source and B and C in the target, the target ends with A, the source's B, and
    // its own C.
    for (const auto& element : sourceLayout->Children())
        targetLayout->Put(*element);
    WriteReported(*targetRoot, path);
}

// Walks down from the root and makes missing storages on the way, for reading as well as for
// writing. The files path with sub-storage "X" leads through "ZRT_UI" and "Files" to "X". A null
// root or a refused element ends the walk with null.
CompoundNode* ZRTStructuredStorageImpl::StreamStorage(const StoragePathI& path,
                                                      const std::u16string& subStorage) {
    if (!CheckActive())
        return nullptr;
    CompoundNode* node = m_main->root.get();
    for (const char16_t* const* segment = path.begin(); segment != path.end() && node != nullptr; ++segment)
        node = CreateOrOpen(node, *segment, true);
    // CreateOrOpen would report an empty name as invalid, so no sub-storage has to mean no step.
    if (!subStorage.empty())
        node = CreateOrOpen(node, subStorage, true);
    return node;
}

void ZRTStructuredStorageImpl::WriteStream(const StoragePathI& path, const std::u16string& subStorage,
                                           const std::u16string& name, const std::string& data) {
    // A size of 4294967295 bytes still passes and one more throws, before the tree is touched.
    // Unlike file failures, this reaches the caller as an exception.
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        throw boost::numeric::positive_overflow();
    if (CompoundNode* stream = CreateOrOpen(StreamStorage(path, subStorage), name, false))
        stream->Data() = data;
}

std::string ZRTStructuredStorageImpl::ReadStream(const StoragePathI& path, const std::u16string& subStorage,
                                                 const std::u16string& name) {
    CompoundNode* storage = StreamStorage(path, subStorage);
    if (storage == nullptr)
        return {};
    // Uses Find and not CreateOrOpen, so that reading does not leave an empty stream behind.
    const CompoundNode* stream = storage->Find(WideToAnsi(name));
    if (stream == nullptr)
        return {};
    if (stream->IsStorage()) {
        ShowSettingsStorageError("\"" + WideToAnsi(name) +
                                 "\" exists already in the settings file as a storage.");
        return {};
    }
    return stream->Data();
}

void ZRTStructuredStorageImpl::WriteStreamW(const StoragePathI& path, const std::u16string& subStorage,
                                            const std::u16string& name, const std::u16string& data) {
    // The size limit in WriteStream therefore applies to the converted bytes, not to the UTF-16
    // units.
    WriteStream(path, subStorage, name, WideToAnsi(data));
}

std::u16string ZRTStructuredStorageImpl::ReadStreamW(const StoragePathI& path,
                                                     const std::u16string& subStorage,
                                                     const std::u16string& name) {
    return Utf8ToWide(ReadStream(path, subStorage, name));
}

std::unique_ptr<SettingsPropertySet> ZRTStructuredStorageImpl::OpenPropertySet(std::string_view keyPath,
                                                                               bool create) {
    // There is no box here when no file is open, only null; ZRTSettingsStore calls CheckActive
    // before it comes here.
    CompoundNode* layout = LayoutStorage(create);
    if (layout == nullptr)
        return nullptr;
    // The stream's name is derived from the key path alone. StorePropertySet and DeletePropertySet
    // derive it the same way, and this is how they find the same stream.
    const PropertySetFmtid fmtid = KeyPathFmtid(keyPath);
    const std::string streamName = PropertySetStreamName(fmtid);
    CompoundNode* stream = layout->Find(streamName);
    if (stream == nullptr || stream->IsStorage()) {
        if (!create)
            return nullptr;
        if (stream != nullptr) {
            ShowSettingsStorageError("The key \"" + std::string(keyPath) +
                                     "\" cannot be stored in the settings file.");
            return nullptr;
        }
        auto set = std::make_unique<SettingsPropertySet>(fmtid, Utf8ToWide(keyPath));
        // The empty set goes into the layout at once, so the key can be opened later even if no
        // value is ever written.
        layout->Add(streamName, false)->Data() = set->Serialize();
        return set;
    }
    std::string error;
    auto parsed = SettingsPropertySet::Parse(stream->Data(), error);
    if (!parsed) {
        ShowSettingsStorageError("The key \"" + std::string(keyPath) +
                                 "\" of the settings file cannot be read: " + error + ".");
        if (!create)
            return nullptr;
        // The unreadable bytes stay in the stream until StorePropertySet overwrites them; only the
        // returned set starts empty.
        parsed = SettingsPropertySet(fmtid, Utf8ToWide(keyPath));
    }
    // The caller gets a set detached from the stream, so changes to it count only after
    // StorePropertySet.
    return std::make_unique<SettingsPropertySet>(std::move(*parsed));
}

bool ZRTStructuredStorageImpl::StorePropertySet(const SettingsPropertySet& set) {
    // The set goes into the layout that is current now. One opened before a SelectLayout is stored
    // in the newly selected layout, or refused when that layout has no storage yet.
    CompoundNode* layout = LayoutStorage(false);
    if (layout == nullptr)
        return false;
    const std::string streamName = PropertySetStreamName(set.GetFmtid());
    CompoundNode* stream = layout->Find(streamName);
    if (stream == nullptr)
        stream = layout->Add(streamName, false);
    else if (stream->IsStorage())
        return false;
    stream->Data() = set.Serialize();
    // True means that the set is in the tree; the disk follows at the next commit.
    return true;
}

bool ZRTStructuredStorageImpl::DeletePropertySet(std::string_view keyPath) {
    CompoundNode* layout = LayoutStorage(false);
    if (layout == nullptr)
        return false;
    return layout->Remove(PropertySetStreamName(KeyPathFmtid(keyPath)));
}

ZRTStructuredStorageImpl& SettingsStorageImpl() {
    // Made at the first call and destroyed at the end of the process, where its destructor does
    // the last commit. Nothing may use it after that.
    static ZRTStructuredStorageImpl storage;
    return storage;
}

ZRTSettingsStorageI* SettingsStorage() {
    return &SettingsStorageImpl();
}
