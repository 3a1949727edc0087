/*
 * Checks the tables of named operations that object classes offer, from building a table to
 * running an operation on an object. A child table starts from its parent's entries; an entry's
 * argument rows then tell ParseOperationArguments how to turn a text into an IADataList, and
 * RunClassOperation hands that list to the handler found by name. OperatedFolder supplies a class
 * with operations of its own and records each call, so that the tests can compare names, paths,
 * counts and context. Its table is a static shared by all its objects, while the reason to
 * withhold an operation lies in the single object. The offered state therefore has to be rebuilt
 * before it is read for another object.
 */
#include "Kivlang/AClassOperations.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFolder.h"
#include "ObjectTreeTestSupport.h"
#include "core/ProgramArgOption.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace objtreetest;

namespace {

// A folder class with operations of its own: "Scale" with a file and a count argument, which a
// locked folder does not offer, and its own "Dump All" in place of the object's.
class OperatedFolder : public KivFolder {
    KIV_RUNTIME_CLASS(OperatedFolder)
    using KivFolder::KivFolder;

    // The handlers, entries and table are function statics, so they are built on the first call
    // and outlive every folder that uses them. Callers get a pointer to the one shared table, not
    // a copy for their object.
    AClassOperations* GetClassOperations() override {
        static const CDoClassOperationFunction<OperatedFolder> scale(&OperatedFolder::Scale);
        static const CDoClassOperationFunction<OperatedFolder> dumpAll(&OperatedFolder::OwnDumpAll);
        // The empty last entry ends the list: the table constructor gets the array without a
        // length, so a new operation must go above it.
        static const ClassOperationEntry own[] = {
            MakeClassOperation(
                "Scale", &scale,
                {ArgumentSpec("f", "file", "Scale file", ProgramArgOption::Text, "scale-file"),
                 ArgumentSpec("n", "count", "Repetitions", ProgramArgOption::Integer, "count")}),
            MakeClassOperation("Dump All", &dumpAll),
            {},
        };
        // The qualified call picks the parent's version. An unqualified one would dispatch back to
        // this function while its static is still being initialised.
        static AClassOperations table(KivFolder::GetClassOperations(), own);
        // Runs on each call, not just the first, to undo a Disable left behind by another object
        // of the class. Without it, one locked folder would withhold "Scale" from all the others.
        table.BuildInterfaceTable();
        return &table;
    }
    // The order matters: GetClassOperations enables everything again, so Disable has to come after
    // it. The mark holds until the table is next rebuilt, which any further call of
    // GetClassOperations on any folder of this class does.
    AClassOperations* GetOfferedClassOperations() override {
        AClassOperations* table = GetClassOperations();
        if (locked)
            table->Disable(ACollectedStr::Collect("Scale"));
        return table;
    }

    void Scale(const ACollectedStr& name, const IADataList* arguments, void* context) {
        std::string path = "<none>";
        GetOperationArgumentPath(path, arguments, 0, "/models");
        int count = 0;
        if (const AData* data = arguments != nullptr ? arguments->GetAt(1) : nullptr)
            data->GetInt(&count, 0);
        calls.push_back(std::string(name.GetView()) + " " + path + " " + std::to_string(count) +
                        (context == this ? " self" : ""));
    }
    void OwnDumpAll(const ACollectedStr&, const IADataList*, void*) { calls.push_back("own dump all"); }

    // Belongs to one folder, although the table it affects belongs to the class; it takes effect
    // when GetOfferedClassOperations is called.
    bool locked = false;
    std::vector<std::string> calls;
};

constexpr KivClassInfo kOperatedFolderInfo =
    classopstest::HiddenClassInfo("OperatedFolder", &KivFolder::GetRuntimeClass);

// The flag is there for its initialiser, which passes the class to the registration while static
// objects are being set up.
const bool kOperatedFolderRegistered =
    classopstest::RegisterClassesAtStart({&OperatedFolder::GetRuntimeClass});

// Lists the names in table order and keeps duplicates, so a comparison checks position and count
// as well as presence. It stops at GetCount because the spare entries behind it have a null name.
std::vector<std::string> OperationNames(AClassOperations& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.GetCount(); ++i)
        names.emplace_back(table.GetAt(i)->name->GetView());
    return names;
}

// A handler that only marks which entry it belongs to.
class MarkHandler : public CDoClassOperationFunctionContainer {
public:
    // Entries keep a pointer to their handler, so the tests declare their MarkHandler objects
    // before the tables, which makes them outlive the tables.
    explicit MarkHandler(int mark) : mark(mark) {}
    void Call(KivObject*, const ACollectedStr&, const IADataList*, void*) const override {}
    int mark;
};

// The cast is unchecked: use it just for tables whose handlers are all MarkHandler objects, not
// for those of real classes.
int MarkOf(const ClassOperationEntry& entry) {
    return static_cast<const MarkHandler*>(entry.handler)->mark;
}

// An empty list of dimensions makes the data a single value, which is written and read at index 0.
std::unique_ptr<AData> StringData(const char* text) {
    auto data = std::make_unique<AStringData>();
    data->SetDimensions(std::vector<int32_t>{});
    data->SetString(text, 0);
    return data;
}

} // namespace

KIV_DEFINE_RUNTIME_CLASS(OperatedFolder, kOperatedFolderInfo)

TEST(AClassOperations, InheritedEntriesFirstRedeclaredInPlaceOthersAppended) {
    // The marks show which handler ended up in which place. The parent holds 1, 2, 3; the child's
    // "B" (4) replaces 2 in the second place, and its two "D" entries (5 and 6) go to the end,
    // giving 1, 4, 3, 5, 6. The second "D" does not replace the first, because only names of the
    // parent's table are redeclared in place.
    const MarkHandler h1(1), h2(2), h3(3), h4(4), h5(5), h6(6);
    const ClassOperationEntry parentOwn[] = {
        MakeClassOperation("A", &h1), MakeClassOperation("B", &h2), MakeClassOperation("C", &h3), {}};
    AClassOperations parent(nullptr, parentOwn);
    // "B" again (with an argument), and "D" twice: a name new to the class is appended each time.
    const ClassOperationEntry childOwn[] = {
        MakeClassOperation("B", &h4, {ArgumentSpec("x", "extra", "An extra", ProgramArgOption::Text, "x")}),
        MakeClassOperation("D", &h5),
        MakeClassOperation("D", &h6),
        {}};
    AClassOperations child(&parent, childOwn);
    EXPECT_EQ(OperationNames(parent), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(OperationNames(child), (std::vector<std::string>{"A", "B", "C", "D", "D"}));
    std::vector<int> marks;
    for (int i = 0; i < child.GetCount(); ++i)
        marks.push_back(MarkOf(*child.GetAt(i)));
    EXPECT_EQ(marks, (std::vector<int>{1, 4, 3, 5, 6}));
    EXPECT_EQ(child.GetAt(1)->GetArguments().size(), 1u);
    EXPECT_EQ(parent.GetAt(1)->GetArguments().size(), 0u); // the parent keeps its own entry
    // Both arrays end with spare entries without name.
    ASSERT_GE(child.GetEntries().size(), static_cast<std::size_t>(child.GetCount() + 10));
    // With five entries in the child, this is index 5, the first spare one; its null name is what
    // tells it from a real entry.
    EXPECT_EQ(child.GetEntries()[static_cast<std::size_t>(child.GetCount())].name, nullptr);

    // A class without entries of its own has its parent's table.
    AClassOperations same(&parent, nullptr);
    EXPECT_EQ(OperationNames(same), OperationNames(parent));
    // A list that holds just its end entry must behave like the null list above.
    const ClassOperationEntry none[] = {{}};
    AClassOperations alsoSame(&parent, none);
    EXPECT_EQ(alsoSame.GetCount(), 3);
    // A redeclaration does not make the table grow.
    const ClassOperationEntry redeclared[] = {MakeClassOperation("C", &h5), {}};
    EXPECT_EQ(AClassOperations(&parent, redeclared).GetCount(), 3);
}

TEST(AClassOperations, DisablingMarksTheOfferedCopyAndARebuildRestoresIt) {
    // A table keeps two arrays: the built entries, reached by FindEntry and GetEntries, and the
    // offered copy, reached by GetAt and FindOfferedEntry. Disable changes the copy alone, which
    // is why BuildInterfaceTable can restore it from the built entries.
    const MarkHandler h(0);
    const ClassOperationEntry own[] = {
        MakeClassOperation("Set Value", &h), MakeClassOperation("Reset Value", &h), {}};
    AClassOperations table(nullptr, own);
    const ACollectedStr& setValue = ACollectedStr::Collect("Set Value");
    table.Disable(setValue);
    EXPECT_EQ(table.GetAt(0)->enabled, 0);
    EXPECT_EQ(table.GetAt(1)->enabled, 1);
    EXPECT_EQ(table.FindOfferedEntry(setValue)->enabled, 0);
    // The built entry stays enabled and is still found.
    ASSERT_NE(table.FindEntry(setValue), nullptr);
    EXPECT_EQ(table.FindEntry(setValue)->enabled, 1);
    table.BuildInterfaceTable();
    EXPECT_EQ(table.GetAt(0)->enabled, 1);
    // Names are pooled: a name put together from other texts finds the same entry.
    const std::string pieces = std::string("Reset") + " Value";
    // Compares addresses, so the name has to lead to the very entry in the built array and not to
    // an equal one elsewhere.
    EXPECT_EQ(table.FindEntry(ACollectedStr::Collect(pieces)), &table.GetEntries()[1]);
    // Names are matched with regard to case: the small "v" makes this a different name, and both
    // lookups answer with null.
    EXPECT_EQ(table.FindEntry(ACollectedStr::Collect("Reset value")), nullptr);
    EXPECT_EQ(table.FindOfferedEntry(ACollectedStr::Collect("Reset value")), nullptr);
}

// The limit is enforced when an entry is made, before any table sees it. Ten rows are accepted and
// the eleventh throws; the same row can be repeated here because equal option names are not
// rejected at this point.
TEST(AClassOperations, EntriesTakeAtMostTenArguments) {
    const MarkHandler h(0);
    const ArgumentSpec row("a", "all", "Row", ProgramArgOption::Text, "v");
    const ClassOperationEntry ten =
        MakeClassOperation("Ten", &h, {row, row, row, row, row, row, row, row, row, row});
    EXPECT_EQ(ten.GetArguments().size(), 10u);
    EXPECT_THROW(MakeClassOperation("Eleven", &h, {row, row, row, row, row, row, row, row, row, row, row}),
                 std::length_error);
}

TEST(KivObjectClassOperations, ObjectAndFolderTables) {
    auto root = MakeRoot("Root");
    auto* leaf = new TestLeaf(root.get(), "leaf");
    AClassOperations* objects = leaf->GetClassOperations();
    EXPECT_EQ(OperationNames(*objects), (std::vector<std::string>{"Object Description", "Dump", "Dump All"}));
    AClassOperations* folders = root->GetClassOperations();
    EXPECT_EQ(OperationNames(*folders),
              (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Save Values"}));
    // The folder's "Dump" has its own handler and its limit argument in the object's place.
    EXPECT_NE(folders->GetAt(1)->handler, objects->GetAt(1)->handler);
    // "Dump All" is not redeclared by the folder, so its entry still points to the object's
    // handler, unlike "Dump" one place before it.
    EXPECT_EQ(folders->GetAt(2)->handler, objects->GetAt(2)->handler);
    ASSERT_EQ(folders->GetAt(1)->GetArguments().size(), 1u);
    EXPECT_EQ(folders->GetAt(1)->GetArguments()[0].longName.GetView(), "limit");
    EXPECT_EQ(folders->GetAt(1)->GetArguments()[0].type, ProgramArgOption::Integer);
    const ArgumentSpec& file = folders->GetAt(3)->GetArguments()[0];
    EXPECT_EQ(file.shortName.GetView(), "f");
    EXPECT_EQ(file.longName.GetView(), "file");
    EXPECT_EQ(file.description.GetView(), "Path of value file");
    EXPECT_EQ(file.type, ProgramArgOption::Text);
    EXPECT_EQ(file.valueHint.GetView(), "set-value-file");
    for (int i = 0; i < folders->GetCount(); ++i)
        EXPECT_EQ(folders->GetAt(i)->enabled, 1);

    // The class's own "Dump All" stays at index 2, where the object's was, and just "Scale" makes
    // the list longer, from four to five.
    OperatedFolder operated(nullptr, Name("Operated"), DeclaredSpec());
    EXPECT_EQ(OperationNames(*operated.GetClassOperations()),
              (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Save Values", "Scale"}));
}

TEST(KivObjectClassOperations, ParsedArgumentsBecomeOneCellPerRow) {
    // The list gets one cell per row, in row order, whatever the text gives; a handler can thus
    // rely on fixed indexes and has to test each cell for null. In the third case "-s 1e3 stray"
    // fills cell 2 with 1000 and leaves the others null, and the word that belongs to no option
    // comes back as "stray " with a blank after it.
    const std::vector<ArgumentSpec> rows = {
        ArgumentSpec("f", "file", "File", ProgramArgOption::Text, "file"),
        ArgumentSpec("n", "count", "Count", ProgramArgOption::Integer, "count"),
        ArgumentSpec("s", "scale", "Scale", ProgramArgOption::Real, "scale"),
        ArgumentSpec("q", "quiet", "Quiet", ProgramArgOption::Flag, ""),
        ArgumentSpec("v", "value", "Value", ProgramArgOption::ModelValue, "value-string"),
    };
    struct Case {
        const char* text;
        std::optional<std::string> file;
        std::optional<int> count;
        std::optional<double> scale;
        std::string leftover;
    };
    const Case cases[] = {
        {"-f a.kivset -n 12 -s 2.5", "a.kivset", 12, 2.5, ""},
        {"--file=\"with blank.kivset\" --count=7", "with blank.kivset", 7, std::nullopt, ""},
        {"-s 1e3 stray", std::nullopt, std::nullopt, 1000.0, "stray "},
        {"-q -v 3", std::nullopt, std::nullopt, std::nullopt, ""}, // a flag, and a value text without value
        {"", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a text so that the cases expecting an empty leftover prove that the call
        // overwrites it.
        std::string leftover = "old";
        const IADataList list = KivObject::ParseOperationArguments(rows, c.text, nullptr, &leftover);
        ASSERT_EQ(list.GetCount(), 5);
        EXPECT_EQ(leftover, c.leftover);
        // An ASSERT, because the block below dereferences the cell; a mere EXPECT would go on into
        // a null pointer when the parse fails.
        ASSERT_EQ(list.GetAt(0) != nullptr, c.file.has_value());
        if (c.file) {
            const char* file = nullptr;
            ASSERT_EQ(list.GetAt(0)->GetString(&file, 0), IKivano::IADataDone);
            EXPECT_EQ(std::string(file), *c.file);
        }
        ASSERT_EQ(list.GetAt(1) != nullptr, c.count.has_value());
        if (c.count) {
            int count = 0;
            ASSERT_EQ(list.GetAt(1)->GetInt(&count, 0), IKivano::IADataDone);
            EXPECT_EQ(count, *c.count);
        }
        ASSERT_EQ(list.GetAt(2) != nullptr, c.scale.has_value());
        if (c.scale) {
            double scale = 0.0;
            ASSERT_EQ(list.GetAt(2)->GetDouble(&scale, 0), IKivano::IADataDone);
            EXPECT_DOUBLE_EQ(scale, *c.scale);
        }
        EXPECT_EQ(list.GetAt(3), nullptr);
        EXPECT_EQ(list.GetAt(4), nullptr);
    }
    // An entry with two argument rows and eight empty ones reads exactly two arguments.
    OperatedFolder operated(nullptr, Name("Operated"), DeclaredSpec());
    const ClassOperationEntry* scale = operated.FindClassOperation(ACollectedStr::Collect("Scale"));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(KivObject::ParseOperationArguments(scale->GetArguments(), "-f x -n 2", nullptr).GetCount(), 2);
}

// A suite of its own for the tests that read log records through Pending(), since GoogleTest does
// not allow TEST and TEST_F in the same suite.
class ClassOperationLogTest : public logtest::GlobalLoggerTest {};

// No place for a rejection is passed here, so the caller learns of the unreadable number from the
// null cell and the one error record.
TEST_F(ClassOperationLogTest, ANumberThatDoesNotReadIsLeftOutAndReported) {
    const std::vector<ArgumentSpec> rows = {
        ArgumentSpec("n", "count", "Count", ProgramArgOption::Integer, "count")};
    const IADataList list = KivObject::ParseOperationArguments(rows, "-n many", nullptr);
    EXPECT_EQ(list.GetAt(0), nullptr);
    const std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].channel, "KIVLANG");
    EXPECT_EQ(records[0].level, LogError);
    EXPECT_NE(records[0].text.find("-n : 'many' is not a whole number"), std::string::npos)
        << records[0].text;
}

// With a place for the rejection, an unusable number also sets it to 1, and the message says that
// the operation is not run. The value 1e400 is refused because it is beyond the range of a double
// (about 1.8e308) and would read as infinity. In "-s -1 -n 2" the "-1" looks like an option but is
// taken as the value of "-s".
TEST_F(ClassOperationLogTest, ANumberThatCannotBeUsedRejectsTheOperationAndANegativeOneIsAValue) {
    const std::vector<ArgumentSpec> rows = {
        ArgumentSpec("s", "scale", "Scale", ProgramArgOption::Real, "scale"),
        ArgumentSpec("n", "count", "Count", ProgramArgOption::Integer, "count")};
    const struct {
        const char* text;
        const char* message; // the rejection logged; null: none
        std::optional<double> scale;
    } cases[] = {
        {"-s nan", "-s : 'nan' is not a finite number. The class operation is not run.", std::nullopt},
        {"-s inf", "-s : 'inf' is not a finite number. The class operation is not run.", std::nullopt},
        {"-s 1e400", "-s : '1e400' is not a finite number. The class operation is not run.", std::nullopt},
        {"--scale=-1e400", "-s : '-1e400' is not a finite number. The class operation is not run.",
         std::nullopt},
        {"-n many", "-n : 'many' is not a whole number. The class operation is not run.", std::nullopt},
        {"-s -1 -n 2", nullptr, -1.0},
        {"-s -2.5e-3", nullptr, -2.5e-3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither 0 nor 1, so both outcomes have to be written by the call.
        int rejected = -1;
        std::string leftover;
        // Records pile up over the cases of the loop, so the count before the call marks where
        // this case's own records begin. In the second case one record is already there, and the
        // slice starts at index 1.
        const std::size_t before = Pending().size();
        const IADataList list =
            KivObject::ParseOperationArguments(rows, c.text, nullptr, &leftover, &rejected);
        const std::vector<LogRecord> all = Pending();
        const std::vector<LogRecord> records(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(leftover, "");
        if (c.message != nullptr) {
            EXPECT_EQ(rejected, 1);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].level, LogError);
            EXPECT_NE(records[0].text.find(c.message), std::string::npos) << records[0].text;
            EXPECT_EQ(list.GetAt(0), nullptr);
            continue;
        }
        EXPECT_EQ(rejected, 0);
        EXPECT_TRUE(records.empty());
        double scale = 0.0;
        ASSERT_NE(list.GetAt(0), nullptr);
        ASSERT_EQ(list.GetAt(0)->GetDouble(&scale, 0), IKivano::IADataDone);
        // Compared exactly, not within a tolerance: the text has to read to the same double as the
        // literal in the table.
        EXPECT_EQ(scale, *c.scale);
    }
}

// The path goes into a string that the caller presets, and it is left alone when there is no name
// to give; "kept" makes that visible. A base of "/m/sub/.." joined with "data/x.kivset" is
// normalised to "/m/data/x.kivset".
TEST(KivObjectClassOperations, ArgumentPaths) {
    IADataList list(4);
    list.SetAt(0, StringData("data/x.kivset"));
    list.SetAt(1, StringData("/abs/y.kivset"));
    list.SetAt(2, StringData(""));
    auto number = std::make_unique<AIntData>();
    number->SetDimensions(std::vector<int32_t>{});
    list.SetAt(3, std::move(number));
    struct Case {
        const IADataList* list;
        int index;
        const char* base;
        std::string expected;
    };
    const Case cases[] = {
        {&list, 0, "/m", "/m/data/x.kivset"}, // joined and normalised
        {&list, 0, "/m/sub/..", "/m/data/x.kivset"},
        {&list, 0, nullptr, "data/x.kivset"}, // no base folder: as given
        {&list, 1, "/m", "/abs/y.kivset"},    // an absolute name keeps its place
        {&list, 2, "/m", "kept"},             // an empty name is no name
        {&list, 7, "/m", "kept"},             // no such argument
        {nullptr, 0, "/m", "kept"},           // no list
    };
    for (const Case& c : cases) {
        std::string result = "kept";
        GetOperationArgumentPath(result, c.list, c.index, c.base);
        EXPECT_EQ(result, c.expected) << c.index << " " << (c.base != nullptr ? c.base : "(none)");
    }
    std::string result = "kept";
    // An argument that is present but is not a text is an error of the caller, unlike a missing
    // one. It throws, and the preset string has to survive that too.
    EXPECT_THROW(GetOperationArgumentPath(result, &list, 3, "/m"), std::invalid_argument);
    EXPECT_EQ(result, "kept");
}

TEST(KivObjectClassOperations, ListsAreCopiedDeeply) {
    IADataList list(3);
    list.SetAt(1, StringData("first"));
    IADataList copy(list);
    ASSERT_EQ(copy.GetCount(), 3);
    EXPECT_EQ(copy.GetAt(0), nullptr);
    ASSERT_NE(copy.GetAt(1), nullptr);
    // Different addresses show that the copy has data of its own; the change to the source that
    // follows shows the same through the contents.
    EXPECT_NE(copy.GetAt(1), list.GetAt(1));
    list.GetAt(1)->SetString("changed", 0);
    const char* text = nullptr;
    copy.GetAt(1)->GetString(&text, 0);
    EXPECT_EQ(std::string(text), "first");
    EXPECT_TRUE(copy.GetAt(1)->IsEqual(*StringData("first")));
    copy = list;
    // The text is fetched again because the earlier pointer came from the data that the copy held
    // before the assignment.
    copy.GetAt(1)->GetString(&text, 0);
    EXPECT_EQ(std::string(text), "changed");
    EXPECT_THROW(copy.SetAt(-1, nullptr), std::out_of_range);
    // Setting a cell beyond the end makes the list longer: index 5 in a list of 3 gives 6 cells. A
    // negative index throws instead.
    copy.SetAt(5, StringData("late"));
    EXPECT_EQ(copy.GetCount(), 6);
}

// Covers the three results of RunClassOperation: 1 when the handler ran, 0 when the class has no
// such name, and -1 when the entry exists but is not offered at present. The steps build on one
// another, as the recorded calls and log records add up over the whole test.
TEST_F(ClassOperationLogTest, OperationsRunByNameWithParsedArgumentsUnlessNotOffered) {
    OperatedFolder operated(nullptr, Name("Operated"), DeclaredSpec());
    const ACollectedStr& scale = ACollectedStr::Collect(std::string("Sca") + "le");
    const ClassOperationEntry* entry = operated.FindClassOperation(scale);
    ASSERT_NE(entry, nullptr);
    const IADataList arguments =
        KivObject::ParseOperationArguments(entry->GetArguments(), "-f out/x.txt -n 3", nullptr);
    EXPECT_EQ(operated.RunClassOperation(scale, &arguments, &operated), 1);
    EXPECT_EQ(operated.RunClassOperation(scale, nullptr, nullptr), 1);
    EXPECT_EQ(operated.calls, (std::vector<std::string>{"Scale /models/out/x.txt 3 self", "Scale <none> 0"}));

    // The class's own "Dump All" runs in place of the object's.
    EXPECT_EQ(operated.RunClassOperation(ACollectedStr::Collect("Dump All"), nullptr, nullptr), 1);
    EXPECT_EQ(operated.calls.back(), "own dump all");

    // A name the class does not declare does nothing.
    const ACollectedStr& missing = ACollectedStr::Collect("Rotate");
    EXPECT_EQ(operated.FindClassOperation(missing), nullptr);
    EXPECT_EQ(operated.RunClassOperation(missing, nullptr, nullptr), 0);
    // Two runs of "Scale" and one of "Dump All"; the unknown name added no call and, as the next
    // check shows, no message.
    EXPECT_EQ(operated.calls.size(), 3u);
    EXPECT_TRUE(Pending().empty());

    // Not offered: still found, but it refuses to run and says so.
    operated.locked = true;
    ASSERT_NE(operated.FindClassOperation(scale), nullptr);
    EXPECT_EQ(operated.GetOfferedClassOperations()->FindOfferedEntry(scale)->enabled, 0);
    // Uses the same arguments that ran before, so the lock is the sole reason for the refusal. The
    // count of calls stays at 3, which shows that the handler was not entered.
    EXPECT_EQ(operated.RunClassOperation(scale, &arguments, nullptr), -1);
    EXPECT_EQ(operated.calls.size(), 3u);
    const std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogError);
    EXPECT_NE(
        records[0].text.find("Operated</kv:obj>  :  The class operation 'Scale' is not available in the "
                             "object's present state."),
        std::string::npos)
        << records[0].text;

    // Another folder of the class gets the table offered whole again.
    OperatedFolder other(nullptr, Name("Other"), DeclaredSpec());
    // Both folders share the static table, in which "Scale" was last marked as disabled for the
    // locked one. Asking through the unlocked folder rebuilds the offered copy first, so the mark
    // is gone.
    EXPECT_EQ(other.GetOfferedClassOperations()->FindOfferedEntry(scale)->enabled, 1);
    EXPECT_EQ(other.RunClassOperation(scale, nullptr, nullptr), 1);
}
