/*
 * Tests the settings storage and the store of typed values laid over it, on real files in a fresh
 * folder. A test changes a ZRTStructuredStorageImpl either directly, as streams, or through a
 * ZRTSettingsStore that points at it and needs a key opened or created first. The file is looked
 * at after SelectLayout, Close or the end of the storage's scope, so the order of these calls
 * matters. What arrived is read back through a second storage, or as the bare tree of the compound
 * file with OnDisk and At. The fixture records the message boxes, which are how failures are
 * reported to the user.
 */
#include "gui/shell/ZRTSettingsStore.h"
#include "gui/shell/CompoundFile.h"
#include "gui/shell/SettingsPropertySet.h"
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/tests/shell/SettingsTestSupport.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The recorder and the folder belong to the fixture, so they exist before a test makes its first
// storage and outlive it: boxes shown while a storage is destroyed are recorded as well. Each test
// gets its own pair.
class SettingsStoreTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        // The owner's rights are given back first, because a folder without them could not be
        // emptied.
        fs::permissions(folder, fs::perms::owner_all, ignored);
        fs::remove_all(folder, ignored);
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    // The file as it is on disk now.
    static std::unique_ptr<CompoundNode> OnDisk(const std::string& path) {
        std::string error;
        auto root = ReadCompoundFile(path, error);
        // EXPECT is used because ASSERT works only in functions that return void. After a failed
        // read the caller gets null, which At accepts.
        EXPECT_NE(root, nullptr) << path << ": " << error;
        return root;
    }
    // Follows the names downwards; once one is missing the result stays null to the end. The node
    // found belongs to the tree, so a call such as At(OnDisk(path).get(), ...) must be used up
    // within the same expression, before the temporary tree is destroyed.
    static const CompoundNode* At(const CompoundNode* node, std::initializer_list<const char*> names) {
        for (const char* name : names)
            node = node != nullptr ? node->Find(name) : nullptr;
        return node;
    }

    settingstest::BoxCapture boxes;
    fs::path folder = registrytest::FreshFolder("kivano-settings-store");
};

// One case of the store's values: what is written, then what is read with which type.
struct ValueCase {
    const char* what;
    std::function<void(ZRTSettingsStore&)> write;
    // Runs twice, right after the write and again on the reopened file, so it must neither change
    // the store nor rely on anything but what was written.
    std::function<void(ZRTSettingsStore&)> check;
};

// All cases share one key, so they also show that values of different types do not disturb one
// another. The second round of checks uses a new storage and can pass only if the types went to
// disk with the values.
TEST_F(SettingsStoreTest, ValuesKeepTheirTypeAndName) {
    const std::vector<ValueCase> cases = {
        {"text", [](ZRTSettingsStore& s) { EXPECT_TRUE(s.Write("Name", "Arm & leg")); },
         [](ZRTSettingsStore& s) {
             std::string text;
             EXPECT_TRUE(s.Read("Name", text));
             EXPECT_EQ(text, "Arm & leg");
             EXPECT_TRUE(s.Read("NAME", text)) << "value names ignore letter case";
         }},
        {"DWORD", [](ZRTSettingsStore& s) { EXPECT_TRUE(s.Write("Count", std::uint32_t{0xFFFFFFFEu})); },
         [](ZRTSettingsStore& s) {
             // The value lies above 0x7FFFFFFF, so it also shows that the upper half of the
             // unsigned range survives.
             std::uint32_t number = 0;
             EXPECT_TRUE(s.Read("Count", number));
             EXPECT_EQ(number, 0xFFFFFFFEu);
         }},
        {"BLOB",
         [](ZRTSettingsStore& s) {
             // The zero in the middle shows that the given length counts and not a terminator.
             const std::uint8_t bytes[] = {9, 0, 7};
             EXPECT_TRUE(s.Write("State", bytes, 3));
         },
         [](ZRTSettingsStore& s) {
             // The vector starts with a byte in it to show that reading replaces the content: {9,
             // 0, 7} and not {1, 9, 0, 7}.
             std::vector<std::uint8_t> bytes = {1};
             EXPECT_TRUE(s.Read("State", bytes));
             EXPECT_EQ(bytes, (std::vector<std::uint8_t>{9, 0, 7}));
         }},
        {"text read as DWORD", [](ZRTSettingsStore& s) { EXPECT_TRUE(s.Write("Label", "12")); },
         [](ZRTSettingsStore& s) {
             // A read with the wrong type fails in two ways: the number keeps its 77, so a
             // caller's default survives, while the byte vector is emptied and loses its 5.
             std::uint32_t number = 77;
             EXPECT_FALSE(s.Read("Label", number));
             EXPECT_EQ(number, 77u);
             std::vector<std::uint8_t> bytes = {5};
             EXPECT_FALSE(s.Read("Label", bytes));
             EXPECT_TRUE(bytes.empty());
         }},
        {"the same value twice",
         [](ZRTSettingsStore& s) {
             EXPECT_TRUE(s.Write("Twice", std::uint32_t{1}));
             EXPECT_TRUE(s.Write("Twice", std::uint32_t{2}));
         },
         [](ZRTSettingsStore& s) {
             std::uint32_t number = 0;
             EXPECT_TRUE(s.Read("Twice", number));
             EXPECT_EQ(number, 2u);
         }},
    };
    const std::string path = PathOf("values.kivproj");
    {
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(path, false));
        ZRTSettingsStore store(&storage);
        ASSERT_TRUE(store.CreateKey("Workspace\\Pane"));
        for (const ValueCase& c : cases) {
            SCOPED_TRACE(c.what);
            c.write(store);
            c.check(store);
        }
    }
    // Read back from the committed file by a new storage.
    ZRTStructuredStorageImpl storage;
    // Opened read only, so the deletion below changes this storage but not the file.
    ASSERT_TRUE(storage.Open(path, true));
    ZRTSettingsStore store(&storage);
    ASSERT_TRUE(store.Open("Workspace\\Pane"));
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " after reopening");
        c.check(store);
    }
    // The second call finds nothing left to delete and says so.
    EXPECT_TRUE(store.DeleteValue("Twice"));
    EXPECT_FALSE(store.DeleteValue("Twice"));
    std::string error;
    // The whole key path gives one stream name directly below the layout; "Workspace\\Pane" is not
    // a "Pane" inside a "Workspace".
    const auto set = SettingsPropertySet::Parse(
        At(OnDisk(path).get(),
           {"Layouts", "Default", PropertySetStreamName(KeyPathFmtid("Workspace\\Pane")).c_str()})
            ->Data(),
        error);
    ASSERT_TRUE(set) << error;
    // Five cases wrote five names, and writing "Twice" two times added no sixth. The value deleted
    // above is still counted, because that storage was read only and the file kept it.
    EXPECT_EQ(set->GetProperties().size(), cases.size()) << "one property a name";
    EXPECT_TRUE(boxes.Shown().empty());
}

// Follows one storage through selecting a layout, making and deleting keys and writing streams,
// and then compares the tree on disk with what should be left.
TEST_F(SettingsStoreTest, KeysLayoutsAndStreams) {
    const std::string path = PathOf("keys.kivproj");
    ZRTStructuredStorageImpl storage;
    ASSERT_TRUE(storage.Open(path, false));
    EXPECT_EQ(storage.GetLayoutName(), u"Default");
    storage.SelectLayout(u"L2");
    ZRTSettingsStore store(&storage);

    // A missing layout: Open makes nothing, CreateKey makes the layout.
    EXPECT_FALSE(storage.HasLayout());
    EXPECT_FALSE(store.Open("Bars"));
    EXPECT_FALSE(storage.HasLayout());
    EXPECT_TRUE(store.CreateKey("Bars"));
    EXPECT_TRUE(storage.HasLayout());
    EXPECT_TRUE(store.Write("Shown", std::uint32_t{1}));
    // Unlike value names, key names are told apart by letter case: "BARS" is a second key beside
    // "Bars", with its own "Shown".
    EXPECT_TRUE(store.CreateKey("BARS"));
    EXPECT_TRUE(store.Write("Shown", std::uint32_t{0}));
    EXPECT_TRUE(store.CreateKey("Bars\\Deeper"));

    // Stream paths: an empty sub-storage adds no level, a named one adds one; reading makes the
    // storages on the way and reads nothing.
    storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "a.kiv");
    storage.WriteStreamW(*PropertiesStoragePath, u"CChartPane7", u"Chart", u"\u00e9t\u00e9");
    EXPECT_EQ(storage.ReadStream(*ConfigStoragePath, u"Deep", u"none.txt"), "");
    EXPECT_EQ(storage.ReadStreamW(*PropertiesStoragePath, u"CChartPane7", u"Chart"), u"\u00e9t\u00e9");

    // Open of the open path changes nothing.
    EXPECT_FALSE(storage.Open(path, false));
    EXPECT_EQ(storage.GetLayoutName(), u"L2");
    EXPECT_TRUE(storage.HasLayout());

    // Three keys were made, "Bars", "BARS" and "Bars\\Deeper". Deleting is exact and takes no
    // deeper key along, so two remain in the layout.
    EXPECT_TRUE(store.DeleteKey("Bars"));
    EXPECT_FALSE(store.DeleteKey("Bars"));
    storage.Close();
    EXPECT_EQ(storage.GetPath(), path);
    EXPECT_FALSE(storage.Open(path, false)) << "the closed path stays the stored one";

    // The tree is held in a variable here because the layout node found in it is used over several
    // lines.
    const auto root = OnDisk(path);
    const CompoundNode* layout = At(root.get(), {"Layouts", "L2"});
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->Children().size(), 2u) << "BARS and Bars\\Deeper stay after Bars is deleted";
    EXPECT_NE(layout->Find(PropertySetStreamName(KeyPathFmtid("BARS"))), nullptr);
    EXPECT_EQ(At(root.get(), {"ZRT_UI", "Files", "mainfile.txt"})->Data(), "a.kiv");
    EXPECT_EQ(At(root.get(), {"ZRT_UI", "Properties", "CChartPane7", "Chart"})->Data(), "\xC3\xA9t\xC3\xA9");
    EXPECT_NE(At(root.get(), {"Config", "Deep"}), nullptr);
    // Reading the missing "none.txt" made the storage "Deep" on the way but no stream in it.
    EXPECT_EQ(At(root.get(), {"Config", "Deep"})->Children().size(), 0u);
    // "Default" was the selected layout at first, but no key was created in it, so it never
    // reached the file.
    EXPECT_EQ(At(root.get(), {"Layouts", "Default"}), nullptr);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The file is listed by the gsf command line tool, so its format is judged by a reader other than
// the project's own. The tool must be installed where the tests run, and the storage's scope ends
// first so that the file is complete.
TEST_F(SettingsStoreTest, StoragePathsAreTheFourPlacesOfTheFile) {
    const std::string path = PathOf("paths.kivproj");
    {
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(path, false));
        for (const StoragePathI* place :
             {ConfigStoragePath, FilesStoragePath, LayoutSettingStoragePath, PropertiesStoragePath})
            storage.WriteStream(*place, u"", u"x", "1");
    }
    const registrytest::CommandResult listing = registrytest::RunCommand("gsf list '" + path + "'");
    ASSERT_EQ(listing.status, 0) << listing.output;
    // Every element below the root, whatever kind gsf shows it as; the file adds only "Layouts".
    std::vector<std::string> elements;
    std::istringstream lines(listing.output);
    std::string line;
    std::getline(lines, line); // the file's name
    // Skips short lines and the root, then takes the name from behind the last space, which works
    // because no element name here contains a space.
    while (std::getline(lines, line))
        if (line.size() > 2 && line.find("*root*") == std::string::npos)
            elements.push_back(line.substr(line.find_last_of(' ') + 1));
    // Sorted because the order in which the tool lists the elements is not part of the check.
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(elements,
              (std::vector<std::string>{"Config", "Config/x", "Layouts", "ZRT_UI", "ZRT_UI/Files",
                                        "ZRT_UI/Files/x", "ZRT_UI/LayoutSetting", "ZRT_UI/LayoutSetting/x",
                                        "ZRT_UI/Properties", "ZRT_UI/Properties/x"}));
}

// The source layout L1 goes into a target layout of another name, L3. Before the second copy the
// target holds Shared with v=9 and old=9, and OnlyInTarget with w=5; the source holds Shared with
// v=2. Afterwards Shared has v=2 and no "old", and OnlyInTarget still has w=5.
TEST_F(SettingsStoreTest, CopyLayoutToFileReplacesSharedSetsOnly) {
    const std::string target = PathOf("user.kivproj");
    ZRTStructuredStorageImpl storage;
    ASSERT_TRUE(storage.Open(PathOf("session.kivproj"), false));
    storage.SelectLayout(u"L1");
    ZRTSettingsStore store(&storage);
    ASSERT_TRUE(store.CreateKey("Shared"));
    store.Write("v", std::uint32_t{1});

    // The session storage stays open and no layout change or Close comes between, so the copy must
    // include the value just written.
    storage.CopyLayoutToFile(u"L1", u"L3", target);
    ASSERT_TRUE(fs::exists(target)) << "a missing target is made";
    {
        // The block closes this storage before the next copy, which works on the target file and
        // has to find these changes there.
        ZRTStructuredStorageImpl other;
        ASSERT_TRUE(other.Open(target, false));
        other.SelectLayout(u"L3");
        ZRTSettingsStore otherStore(&other);
        ASSERT_TRUE(otherStore.Open("Shared"));
        std::uint32_t v = 0;
        EXPECT_TRUE(otherStore.Read("v", v));
        EXPECT_EQ(v, 1u);
        ASSERT_TRUE(otherStore.CreateKey("OnlyInTarget"));
        otherStore.Write("w", std::uint32_t{5});
        ASSERT_TRUE(otherStore.CreateKey("Shared"));
        otherStore.Write("v", std::uint32_t{9});
        otherStore.Write("old", std::uint32_t{9});
    }
    ASSERT_TRUE(store.CreateKey("Shared"));
    store.Write("v", std::uint32_t{2});
    storage.CopyLayoutToFile(u"L1", u"L3", target);

    ZRTStructuredStorageImpl check;
    ASSERT_TRUE(check.Open(target, true));
    check.SelectLayout(u"L3");
    ZRTSettingsStore checkStore(&check);
    // One variable serves all the reads below; a 5 at the end differs from the 2 before it, so it
    // must come from the last read.
    std::uint32_t v = 0;
    ASSERT_TRUE(checkStore.Open("Shared"));
    EXPECT_TRUE(checkStore.Read("v", v));
    EXPECT_EQ(v, 2u);
    EXPECT_FALSE(checkStore.Read("old", v)) << "the shared set is replaced whole";
    ASSERT_TRUE(checkStore.Open("OnlyInTarget"));
    EXPECT_TRUE(checkStore.Read("w", v));
    EXPECT_EQ(v, 5u);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The storage is never given a file. Every call must still return an empty or false answer and
// leave the folder empty.
TEST_F(SettingsStoreTest, WithoutAnOpenFileEveryOperationShowsTheBoxAndDoesNothing) {
    ZRTStructuredStorageImpl storage;
    ZRTSettingsStore store(&storage);
    storage.SelectLayout(u"L1");
    EXPECT_EQ(storage.GetLayoutName(), u"");
    EXPECT_FALSE(storage.HasLayout());
    EXPECT_FALSE(store.CreateKey("Key"));
    EXPECT_FALSE(store.Open("Key"));
    EXPECT_FALSE(store.Write("v", std::uint32_t{1}));
    storage.WriteStream(*ConfigStoragePath, u"", u"x", "1");
    EXPECT_EQ(storage.ReadStream(*ConfigStoragePath, u"", u"x"), "");
    EXPECT_EQ(storage.GetPath(), "");
    // The nine calls above give seven boxes in all, so the number is not one for each call. It
    // changes when a call starts or stops asking for the open file.
    ASSERT_EQ(boxes.Shown().size(), 7u);
    for (const settingstest::Box& box : boxes.Shown()) {
        EXPECT_EQ(box.text, "Critical error");
        EXPECT_EQ(box.caption, "Main settings storage object not active");
        EXPECT_EQ(box.flags, 0x10);
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SettingsStoreTest, ATruncatedFileIsReportedAndReplacedBySoundOneAtTheNextCommit) {
    const std::string path = PathOf("broken.kivproj");
    {
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(path, false));
        storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", std::string(5000, 'x'));
    }
    fs::resize_file(path, fs::file_size(path) / 3);
    ZRTStructuredStorageImpl storage;
    // Open answers true although the file is damaged: the path was taken over and the box reports
    // the damage. The storage can be used at once, as the write below shows.
    EXPECT_NO_THROW(EXPECT_TRUE(storage.Open(path, false)));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, "Critical error");
    EXPECT_NE(boxes.Shown()[0].text.find(path), std::string::npos) << boxes.Shown()[0].text;
    storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "b.kiv");
    // Selecting a layout is what brings the new stream to disk here; the storage is still open
    // when the file is read on the next line.
    storage.SelectLayout(u"L1");
    EXPECT_EQ(At(OnDisk(path).get(), {"ZRT_UI", "Files", "mainfile.txt"})->Data(), "b.kiv");
}

TEST_F(SettingsStoreTest, ACommitThatCannotWriteBesideTheFileLeavesTheOldOne) {
    // A file name of 250 bytes: the file itself is fine, but no temporary name beside it fits the
    // system's limit of 255, whoever runs the test.
    const std::string path = PathOf(std::string(242, 'n') + ".kivproj");
    {
        // The file is prepared under a short name and then renamed, which needs no temporary name.
        // Saved under the long name it would fail in the very way this test is about.
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(PathOf("first.kivproj"), false));
        storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "old.kiv");
        storage.SaveCopyAs(PathOf("copy.kivproj"));
    }
    // No box so far, so the one found after SelectLayout belongs to the commit that failed.
    ASSERT_TRUE(boxes.Shown().empty());
    fs::rename(PathOf("copy.kivproj"), path);
    ZRTStructuredStorageImpl storage;
    ASSERT_TRUE(storage.Open(path, false));
    storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "new.kiv");
    storage.SelectLayout(u"L1");
    ASSERT_FALSE(boxes.Shown().empty());
    EXPECT_EQ(boxes.Shown().back().caption, "Critical error");
    // The old stream is still whole: a new file is written beside the old one and takes its place
    // only when it is complete.
    EXPECT_EQ(At(OnDisk(path).get(), {"ZRT_UI", "Files", "mainfile.txt"})->Data(), "old.kiv");
}

} // namespace

namespace {

// One failed Open shows two boxes, first a warning that names the path and then an error. Both
// have the same caption, so they are told apart by their flags, 0x30 and 0x10.
TEST_F(SettingsStoreTest, AFileThatCannotBeCreatedIsReportedAsAccessDenied) {
    // The system's own folder of kernel objects, where no one may make a file.
    const std::string path = "/sys/kivano-settings-store-test.kivproj";
    ZRTStructuredStorageImpl storage;
    // True does not mean that there is a file; the storage has only taken over the path, which
    // GetPath still gives at the end.
    EXPECT_TRUE(storage.Open(path, false));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, "Unable to create file. Access denied: " + path);
    EXPECT_EQ(boxes.Shown()[0].caption, "Critical error");
    EXPECT_EQ(boxes.Shown()[0].flags, 0x30);
    EXPECT_EQ(boxes.Shown()[1].caption, "Critical error");
    EXPECT_EQ(boxes.Shown()[1].flags, 0x10);
    // Without a root the file takes nothing and shows nothing more.
    boxes.Clear();
    // A storage that was never opened shows a box when it is used. This one has a path but no
    // root, and the same kinds of calls must stay silent, so the user is not told of one failure
    // again and again.
    ZRTSettingsStore store(&storage);
    EXPECT_FALSE(store.CreateKey("Key"));
    storage.WriteStream(*ConfigStoragePath, u"", u"x", "1");
    EXPECT_EQ(storage.ReadStream(*ConfigStoragePath, u"", u"x"), "");
    storage.SelectLayout(u"L1");
    EXPECT_FALSE(storage.HasLayout());
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(storage.GetPath(), path);
}

// The changes made to a read-only storage are seen by the storage itself and by a copy saved from
// it, but must not reach the file it was opened from.
TEST_F(SettingsStoreTest, AFileOpenedReadOnlyIsNeverWritten) {
    const std::string path = PathOf("user.kivproj");
    {
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(path, false));
        storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "kept.kiv");
    }
    const auto before = fs::last_write_time(path);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    {
        ZRTStructuredStorageImpl storage;
        ASSERT_TRUE(storage.Open(path, true));
        EXPECT_EQ(storage.ReadStream(*FilesStoragePath, u"", u"mainfile.txt"), "kept.kiv");
        storage.WriteStream(*FilesStoragePath, u"", u"mainfile.txt", "changed.kiv");
        // On a writable storage this call would bring the change to disk, so it is the real trial
        // of the read-only flag.
        storage.SelectLayout(u"L2");
        storage.SaveCopyAs(PathOf("copy.kivproj"));
    }
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), bytes);
    // The time is compared as well as the bytes, since rewriting the file with the same content
    // would leave the bytes equal.
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(At(OnDisk(PathOf("copy.kivproj")).get(), {"ZRT_UI", "Files", "mainfile.txt"})->Data(),
              "changed.kiv")
        << "a copy takes the file as it is open";

    ZRTStructuredStorageImpl missing;
    // A missing file is not created when it is opened read only, and Open still answers true; the
    // box is the only report.
    EXPECT_TRUE(missing.Open(PathOf("none.kivproj"), true));
    EXPECT_FALSE(fs::exists(PathOf("none.kivproj")));
    // A single box also means that the writes to the read-only storage above showed none.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("none.kivproj"), std::string::npos);
}

} // namespace
