// The member documentation of Kivano's language classes: every class of the class table has its
// table, the compiled tables hold the data file's texts byte for byte, registration files them
// and the lookup answers from the class upwards, and the generator refuses inconsistent data.
//
// Most language classes have no C++ class yet, so the lookup tests use stand-ins for them: one
// descriptor per row of the class table, with the row's name and registered parent and no table
// of its own, so that registration files the class's documentation by name, as the generated
// descriptors of the implemented classes do.

#include "Kivlang/MemberDocTable.h"
#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivlangClassTable.h"
#include "RegistryTestSupport.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

const std::filesystem::path kSourceRoot =
    std::filesystem::path(KIVANO_TEST_DATA_DIR).lexically_normal().parent_path().parent_path().parent_path();

constexpr KivMemberDocKind kMember = KivMemberDocKind::Member;
constexpr KivMemberDocKind kExpected = KivMemberDocKind::ExpectedMemberClass;
constexpr KivMemberDocKind kOperation = KivMemberDocKind::ClassOperation;
constexpr KivMemberDocKind kState = KivMemberDocKind::EnumerationState;

// --- Stand-in descriptors for the rows of the class table -------------------------------------

constexpr std::size_t kMaxRows = 600;

// Each stand-in needs a type of its own (descriptors are filed by type) and a parent accessor of
// its own (accessors take no argument); everything else is shared, so that the 600 copies stay
// cheap to compile.
template <std::size_t Row> struct StandIn {};

using Accessor = const KivRuntimeClass* (*)();
const KivRuntimeClass* BuildStandIn(std::size_t row, const std::type_info& type);
const KivRuntimeClass* StandInParentOf(std::size_t row);

template <std::size_t Row> const KivRuntimeClass* StandInAccessor() {
    return BuildStandIn(Row, typeid(StandIn<Row>));
}
template <std::size_t Row> const KivRuntimeClass* StandInParent() {
    return StandInParentOf(Row);
}

template <std::size_t... Rows>
constexpr std::array<Accessor, sizeof...(Rows)> MakeAccessors(std::index_sequence<Rows...>) {
    return {&StandInAccessor<Rows>...};
}
template <std::size_t... Rows>
constexpr std::array<Accessor, sizeof...(Rows)> MakeParentAccessors(std::index_sequence<Rows...>) {
    return {&StandInParent<Rows>...};
}
constexpr std::array<Accessor, kMaxRows> kAccessors = MakeAccessors(std::make_index_sequence<kMaxRows>{});
constexpr std::array<Accessor, kMaxRows> kParentAccessors =
    MakeParentAccessors(std::make_index_sequence<kMaxRows>{});

std::size_t RowIndex(std::string_view name) {
    const auto rows = GetKivClassTableRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == name)
            return i;
    }
    return rows.size();
}

// The descriptor of the class named `name`: the real one for an implemented class, else its
// stand-in; null for a name that is not in the class table.
const KivRuntimeClass* StandInFor(std::string_view name) {
    for (const KivClassAccessor& implemented : GetKivlangClassAccessors()) {
        if (implemented.className == name)
            return implemented.getter();
    }
    const std::size_t row = RowIndex(name);
    return row < GetKivClassTableRows().size() ? kAccessors[row]() : nullptr;
}

const KivRuntimeClass* StandInParentOf(std::size_t row) {
    return StandInFor(GetKivClassTableRows()[row].parent);
}

const KivRuntimeClass* BuildStandIn(std::size_t row, const std::type_info& type) {
    static const std::vector<KivClassInfo> infos = [] {
        std::vector<KivClassInfo> all;
        const auto rows = GetKivClassTableRows();
        for (std::size_t i = 0; i < rows.size() && i < kMaxRows; ++i)
            all.push_back({rows[i].name, KivClassKind::Hidden, nullptr, nullptr, nullptr, kParentAccessors[i],
                           "", false, false, false, nullptr});
        return all;
    }();
    static std::array<KivRuntimeClass, kMaxRows> descriptors;
    return descriptors[row].EnsureBuilt(type, infos[row]);
}

const std::set<std::string_view> kClassesWithoutTable = {"KivObjectGeneral",
                                                         "ZavuvGridViewData_1DScroll_SelMem"};

// --- Running the generator --------------------------------------------------------------------

// Runs the member-documentation generator on `data` (the text of a data file) with `options`;
// the output holds its standard output, then its messages.
registrytest::CommandResult RunGenerator(const std::string& data, const std::string& options) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-memberdocs");
    const std::filesystem::path file = folder / "memberdocs.json";
    std::ofstream(file, std::ios::binary) << data;
    const registrytest::CommandResult run = registrytest::RunCommand(
        "python3 -S '" + (kSourceRoot / "tools" / "gen_memberdocs.py").string() + "' --classes '" +
        (kSourceRoot / "Kivlang" / "data" / "classes.csv").string() + "' --data '" + file.string() + "' " +
        options + " 2>&1");
    std::filesystem::remove_all(folder);
    return run;
}

const std::string& DataFile() {
    static const std::string text = [] {
        std::ifstream in(kSourceRoot / "Kivlang" / "data" / "memberdocs.json", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return text;
}

// The data file with the first occurrence of `from` replaced by `to`.
std::string DataWith(const std::string& from, const std::string& to) {
    std::string text = DataFile();
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

const char* KindWord(KivMemberDocKind kind) {
    switch (kind) {
    case KivMemberDocKind::Member:
        return "member";
    case KivMemberDocKind::ExpectedMemberClass:
        return "expected";
    case KivMemberDocKind::ClassOperation:
        return "operation";
    case KivMemberDocKind::EnumerationState:
        return "state";
    }
    return "?";
}

// Backslashes, line breaks and tabs written as \\, \n and \t, as the generator's dump writes them.
std::string DumpEscape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

// One documentation lookup on the stand-in of a class and the text it must answer.
struct LookupCase {
    const char* className;
    const char* name;
    KivMemberDocKind kind;
    std::string_view expected;
};

void ExpectLookups(std::initializer_list<LookupCase> cases) {
    for (const LookupCase& c : cases) {
        const KivRuntimeClass* descriptor = StandInFor(c.className);
        ASSERT_NE(descriptor, nullptr) << c.className;
        EXPECT_EQ(descriptor->FindMemberDocumentation(c.name, c.kind), c.expected)
            << c.className << " " << c.name;
    }
}

} // namespace

TEST(MemberDocumentation, EveryClassOfTheClassTableHasItsTable) {
    const auto classes = GetMemberDocClasses();
    EXPECT_EQ(classes.size(), 546u);
    std::size_t empty = 0;
    std::size_t entries = 0;
    std::map<KivMemberDocKind, std::size_t> byKind;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(classes[i - 1].className, classes[i].className) << "sorted, each class once";
        }
        const MemberDocTable& table = classes[i].table;
        EXPECT_EQ(&GetMemberDocTable(classes[i].className), &table) << classes[i].className;
        EXPECT_EQ(table.count == 0, table.entries == nullptr) << classes[i].className;
        empty += table.count == 0 ? 1 : 0;
        entries += static_cast<std::size_t>(table.count);
        for (std::int32_t e = 0; e < table.count; ++e)
            ++byKind[table.entries[e].kind];
    }
    EXPECT_EQ(empty, 174u);
    EXPECT_EQ(entries, 1932u);
    EXPECT_EQ(byKind[kExpected], 55u);
    EXPECT_EQ(byKind[kOperation], 25u);
    EXPECT_EQ(byKind[kMember] + byKind[kState], 1932u - 55u - 25u);

    // Every row of the class table but the root and one window-state class has a table.
    std::set<std::string_view> documented;
    for (const MemberDocClass& c : classes)
        documented.insert(c.className);
    for (const KivClassTableRow& row : GetKivClassTableRows())
        EXPECT_EQ(documented.erase(row.name), kClassesWithoutTable.count(row.name) == 0 ? 1u : 0u)
            << row.name;
    EXPECT_TRUE(documented.empty()) << "documented but not in the class table: " << *documented.begin();
    // Names are case-sensitive; a name outside the class table has the empty table.
    EXPECT_EQ(GetMemberDocTable("kivcamera").count, 0);
    EXPECT_EQ(GetMemberDocTable("KivNoSuchClass").count, 0);
    EXPECT_EQ(GetMemberDocTable("").count, 0);
    EXPECT_EQ(GetMemberDocTable("KivCamera").count, 10);
}

TEST(MemberDocumentation, CompiledTablesHoldTheDataFileByteForByte) {
    const registrytest::CommandResult run = RunGenerator(DataFile(), "--check-only --dump");
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::string, std::vector<std::string>> expected; // class: its dumped entries in order
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        expected[line.substr(0, line.find('\t'))].push_back(line);

    std::size_t compared = 0;
    for (const MemberDocClass& documented : GetMemberDocClasses()) {
        const std::string className(documented.className);
        std::vector<std::string> compiled;
        for (std::int32_t e = 0; e < documented.table.count; ++e) {
            const MemberDocEntry& entry = documented.table.entries[e];
            EXPECT_EQ(entry.name[entry.nameLength], '\0') << className;
            EXPECT_EQ(entry.text[entry.textLength], '\0') << className;
            compiled.push_back(className + "\t" + KindWord(entry.kind) + "\t" + DumpEscape(entry.GetName()) +
                               "\t" + DumpEscape(entry.GetText()));
        }
        EXPECT_EQ(compiled, expected[className]);
        compared += compiled.size();
        expected.erase(className);
    }
    EXPECT_EQ(compared, 1932u);
    EXPECT_TRUE(expected.empty()) << "documented in the data but not compiled: " << expected.begin()->first;
}

TEST(MemberDocumentation, TrickyEntriesComeBackByteForByte) {
    ExpectLookups({
        // listed twice with one text: filed once
        {"KivDrawForce", "ForceScale", kMember, "The scaling used for drawing forces in the modelview."},
        {"KivSceneForceDrawing", "ForceScale", kMember,
         "The scaling used for drawing forces in the modelview."},
        // dotted names are whole entry names
        {"KivForceBase", "RefFrameOutput.F", kMember,
         "Array of 3D force vectors (global coordinates) associated with the references frames used by the "
         "force "
         "object (i.e. by the underlying kinematic measure)."},
        {"KivForceBase", "F", kMember, ""},
        {"KivTimeStudy", "Output.Abscissa.t", kMember,
         "Time, the simulation abscissa. Time values recorded during the simulation."},
        {"KivTimeStudy", "t", kMember, "Time."},
        {"KivInputBVH", "Header.FramesNo", kMember, "Number of frames in the imported data."},
        // line breaks, an empty line, a text ending in a line break
        {"KivValue", "Set Value", kOperation,
         "Object values can be modified, but only for values meeting certain conditions:\n"
         "1) The value must be initializable from Kivlang.\n"
         "2) The value must not be a constant.\n"
         "3) If initialized in the script, it must not depend on a symbolic expression involving "
         "non-constant "
         "entries.\n"
         "\n"
         "The 3rd case modification can be allowed, in which case the symbolic expression is broken.\n"
         "Reestablishment of broken expressions can be done by the 'Reset Value' Class Operation or by "
         "reloading "
         "the model.\n"},
        {"KivKinSPLine", "SolverType", kMember,
         "The SolverType defines one of four solver for the wrapping problem. Possible Values are:\n"
         "SPSolverFull - standard optimization solver for constraint optimization;\n"
         "SPSolverModes - method using modes to solve the optimization problem. This method is default and "
         "faster "
         "especially for fewer points in contact.\n"},
        // two blanks before a line break, blanks at the end
        {"KivDrawMuscle", "Bulging", kMember,
         "Integer value that specifies that the muscle bulges according to:1: The muscle activity.\n"
         "2: The current strength relative to the nominal strength.  \n"
         "3: The actual force compared to the nominal strength. \n"
         "4: Obtaining constant volume of the muscle.\n"
         "Otherwise, the muscle will have constant radius given by the nominal strength of the muscle and "
         "the member "
         "MaxStress."},
        {"KivInputC3D", "MarkerScaleXYZ", kMember, "Scale factor used when drawing the marker.  "},
        {"KivStdJoint", "Linear", kMember, "The measure of translation. "},
        {"KivVirtualMarkerBVH", "PosInterpol", kMember,
         "Interpolation function that interpolates the filtered position data  in 'PosFiltered'."},
        // double quotes; UTF-8 with a combining dot above
        {"KivInputFile", "SuppressWarningsOnOff", kMember,
         "Switch for suppressing warnings during auto reloading. Warnings are suppressedby downgrading them "
         "from "
         "\"Important Warnings\" to normal \"Warnings\", which are not shown by default."},
        {"KivMetabModelB", "CoefBasalPower", kMember,
         "Basal heat rate per muscle mass [W/kg]. This is the B\xcc\x87 per weight."},
        // names with blanks are class operations only
        {"KivDesStudy", "Save design", kOperation, "Saving the design variable data to a selected file."},
        {"KivDesStudy", "Save design", kMember, ""},
        {"KivString", "Save KivString to file", kOperation, "Saving the string value to a selected file."},
        // one name under different kinds in unrelated classes
        {"KivReacForceType", "Off", kState, "Reaction force is inactive."},
        {"KivReacForceType", "Off", kMember, ""},
        {"KivStdGlobalRoot", "Off", kMember, "Off state for KivSwitch variables and other."},
        {"KivSwitchVar", "On", kState, "On."},
        // tables given by a rule: the global root's constants, the typed function lists
        {"KivStdGlobalRoot", "Hard", kMember, "Function-type state: Hard constraint."},
        {"KivStdGlobalRoot", "RotAxesAngles", kMember,
         "Rotational coordinate state: Abbreviation for \"Rotational axis angle\", which is also refered to "
         "as "
         "Cardan or Euler Angles. Used in KivKinRotational."},
        {"KivStdGlobalRoot", "OnToolApply", kMember, "Event specifier for the a tool-application event."},
        {"KivFunSetUnion", "FileFunction10", kMember, ""},
        // expected-member classes, enumeration states not covering every state
        {"KivCamera", "Kiv3DObject", kExpected,
         "Definition of the reference frame or object, the camera is attached to."},
        {"KivCamera", "Kiv3DObject", kMember, ""},
        {"KivKinSolverType", "KinSolDeterminate2", kState,
         "Kinematic solver for determinate systems using over-determinate formulation (2nd generation "
         "solver, "
         "beta)."},
        {"KivKinSolverType", "KinSolSettingNotUsed", kState, ""},
        // names are case-sensitive
        {"KivCamera", "focalDist", kMember, ""},
        {"KivCamera", "FocalDist", kMember, "Distance to the focal plane in (model units)."},
    });
    // The typed function lists hold the names for the argument count 2 twice; each is filed once.
    const MemberDocTable& arrayCat = GetMemberDocTable("KivFunArrayCat");
    EXPECT_EQ(arrayCat.count, 66);
    std::set<std::string_view> names;
    for (std::int32_t e = 0; e < arrayCat.count; ++e)
        names.insert(arrayCat.entries[e].GetName());
    EXPECT_EQ(names.size(), 60u);
}

TEST(MemberDocumentation, LookupSearchesFromTheClassUpwards) {
    ExpectLookups({
        // the class's own text outranks an ancestor's
        {"KivStdJoint", "KivRefFrame", kExpected,
         "The two reference frames to be joined. Notice that a least one has to be movable."},
        {"KivKinMeasure", "KivRefFrame", kExpected, "The reference frames that are input for the measure. "},
        {"KivMuscle", "KivKinMeasure", kExpected,
         "A kinematic measure that provide the geometric description for the muscle path. It must only "
         "measure a "
         "single geometric quantity."},
        {"KivRecruitedForce", "KivKinMeasure", kExpected,
         "A kinematic measure that provide the geometric description for the muscle/actuator path. "},
        {"KivKinMeasureUsr", "KivKinMeasure", kExpected,
         "Kinematic measures that should be used by this object."},
        {"KivInputBVH", "UpdData", kMember, "Counter of calls of filtered data updates."},
        {"KivDataFileBase", "UpdData", kMember,
         "Data update counter that counts number of data update and configuration processes."},
        {"KivKinEq", "Reaction", kMember, "Reaction forces associated with the constraints."},
        // inherited through classes without a text of their own, from the nearest ancestor
        {"KivShortestPathMuscle", "KivRefFrame", kExpected,
         "Reference frames that define the fixed via-points."},
        {"KivViaPointMuscle", "KivRefFrame", kExpected, "Reference frames that define the via-points."},
        {"KivPrismaticJoint", "Linear", kMember, "The measure of translation. "},
        {"KivPrismaticJoint", "KivRefFrame", kExpected,
         "The two reference frames to be joined. Notice that a least one has to be movable."},
        {"KivShortestPathMuscle", "KivKinMeasure", kExpected,
         "A kinematic measure that provide the geometric description for the muscle path. It must only "
         "measure a "
         "single geometric quantity."},
        {"KivTimeStudy", "Output", kMember,
         "Folder that holds the result of the latest executed analysis (operation)."},
        {"KivPrismaticJoint", "Pos", kMember, "The position vector of the joint coordinates."},
        // an ancestor's name under another kind does not answer
        {"KivStdJoint", "KivRefFrame", kMember, ""},
    });
}

TEST(MemberDocumentation, ImplementedClassesAnswerTheirDocumentation) {
    const KivMemberDocKind operation = KivMemberDocKind::ClassOperation;
    const KivRuntimeClass* object = KivObject::GetRuntimeClass();
    EXPECT_EQ(
        object->FindMemberDocumentation("Dump All", operation),
        "Object values are recursively dumped, including all sub-folders, to the application's standard "
        "output.");
    EXPECT_EQ(object->FindMemberDocumentation("Dump", operation),
              "Object values are dumped to the application's standard output.");
    EXPECT_EQ(object->FindMemberDocumentation("Dump", KivMemberDocKind::Member), "");
    // A folder has no table of its own and answers with its ancestor's texts, as does a class
    // further down whose ancestors include implemented classes.
    EXPECT_EQ(GetMemberDocTable("KivFolder").count, 0);
    EXPECT_EQ(KivFolder::GetRuntimeClass()->FindMemberDocumentation("Dump", operation),
              "Object values are dumped to the application's standard output.");
    const KivRuntimeClass* camera = StandInFor("KivCamera");
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->IsDerivedFrom(KivFolder::GetRuntimeClass()));
    EXPECT_EQ(
        camera->FindMemberDocumentation("Object Description", operation),
        "Object information is displayed in a user dialog. Depending on the application user interface the "
        "information may contain active links for model navigation.");
}

TEST(MemberDocumentation, EveryClassAnswersItsOwnEntries) {
    // Whatever its ancestors document, a class answers each name of its own table with the first
    // entry of that name, when asked for that entry's kind.
    std::size_t checked = 0;
    for (const MemberDocClass& documented : GetMemberDocClasses()) {
        const KivRuntimeClass* descriptor = StandInFor(documented.className);
        ASSERT_NE(descriptor, nullptr) << documented.className;
        ASSERT_EQ(descriptor->GetClassName(), documented.className);
        std::set<std::string_view> seen;
        for (std::int32_t e = 0; e < documented.table.count; ++e) {
            const MemberDocEntry& entry = documented.table.entries[e];
            if (!seen.insert(entry.GetName()).second)
                continue;
            const std::string_view found = descriptor->FindMemberDocumentation(entry.GetName(), entry.kind);
            EXPECT_EQ(found, entry.GetText()) << documented.className << " " << entry.GetName();
            EXPECT_EQ(found.data(), entry.GetText().data()) << "texts are filed, not copied";
            ++checked;
        }
    }
    // 1,931 entries less the repeated ones: ForceScale in two classes, and the six names for the
    // argument count 2 in the four typed function lists.
    EXPECT_EQ(checked, 1932u - 2u - 4u * 6u);
}

TEST(MemberDocumentation, GeneratorRefusesInconsistentData) {
    const registrytest::CommandResult good = RunGenerator(DataFile(), "--check-only");
    ASSERT_EQ(good.status, 0) << good.output;

    struct Case {
        const char* what;
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {"unknown class", DataWith("\"KivCamRecorder\": [", "\"KivCamRecorderX\": ["),
         "KivCamRecorderX is not a class of the class table"},
        {"class without table", DataWith("\"KivDoc\": [],", ""),
         "KivDoc of the class table has no documentation table"},
        {"class twice", DataWith("\"KivDoc\": [],", "\"KivDoc\": [], \"KivDoc\": [],"),
         "KivDoc appears twice"},
        {"class in two groups",
         DataWith("\"KivStringArray\": [],", "\"KivStringArray\": [], \"KivDoc\": [],"),
         "class KivDoc has two tables"},
        {"unknown kind", DataWith("[\"FocalDist\", \"member\"", "[\"FocalDist\", \"Member\""),
         "KivCamera, entry 3: unknown kind 'Member'"},
        {"unknown expected-member class",
         DataWith("[\"KivScene\", \"expected\"", "[\"KivScenes\", \"expected\""),
         "KivCamera: the expected-member class KivScenes is not a class of the class table"},
        {"entry count", DataWith("[\"FocalDist\", \"member\"", "[\"FocalDist\", \"state\""),
         "1727 member, expected 1728"},
        {"texts ending with a blank",
         DataWith("\"The measure of translation. \"", "\"The measure of translation.\""),
         "7 textsEndingWithBlank, expected 8"},
        {"NUL in a text", DataWith("\"Image counter.\"", "\"Image\\u0000counter.\""),
         "the text holds a NUL character"},
        {"not JSON", DataWith("{", "{{"), "cannot read"},
    };
    for (const Case& c : cases) {
        const registrytest::CommandResult run = RunGenerator(c.data, "--check-only");
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    }
}
