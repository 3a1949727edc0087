// "Dump All" writes a folder as assignments of its values under complete names, the form the
// values-file loader reads. What one tree dumps, a second tree loaded from the same model reads
// back, and the two trees are then equal value by value.

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/tests/ModelTextTestSupport.h"

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/Parser/AFileData.h"

#include <fstream>
#include <sstream>

using namespace builtintest;
using modeltest::ParsedModel;

namespace {

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ClassNameOf(const KivObject& object) {
    const KivRuntimeClass* runtimeClass = object.GetDynamicRuntimeClass();
    return runtimeClass != nullptr ? runtimeClass->GetClassName() : std::string("(no class)");
}

// Whether two data arrays hold the same elements; object pointers of two trees are the same when
// they name objects of the same complete name.
bool SameData(const AData& a, const AData& b) {
    if (a.GetElementType() != ADataObjectPtr)
        return a.IsEqual(b);
    if (b.GetElementType() != ADataObjectPtr || !a.GetDimensions()->IsEqual(*b.GetDimensions()))
        return false;
    const TObjectPtrData* left = a.ObjectPtrElements();
    const TObjectPtrData* right = b.ObjectPtrElements();
    for (int i = 0; i < a.GetCount(); ++i)
        if (KivObject::GetCompleteName(left[i].object) != KivObject::GetCompleteName(right[i].object))
            return false;
    return true;
}

// The data's type, shape and elements; a file by its full path.
std::string DataText(const AData* data) {
    if (data == nullptr)
        return "(no data)";
    std::string text = std::string(data->GetTypeName()) + data->GetDimensions()->ToString() + " ";
    if (data->GetElementType() != ADataFile)
        return text + data->ValueText();
    for (int i = 0; i < data->GetCount(); ++i)
        text += (i > 0 ? ", " : "") + std::string(data->FileElements()[i].fullPath.GetView());
    return text;
}

// Walks both trees side by side and lists every difference of class, name, data or reference
// target, each as "<complete name>: <what differs>".
std::vector<std::string> CompareTrees(KivObject& left, KivObject& right) {
    std::vector<std::string> differences;
    KivObjectWalk a(&left);
    KivObjectWalk b(&right);
    for (; !a.IsDone() && !b.IsDone(); a.Advance(), b.Advance()) {
        const KivObject& x = *a.Current();
        const KivObject& y = *b.Current();
        const std::string name = KivObject::GetCompleteName(&x);
        if (name != KivObject::GetCompleteName(&y) || ClassNameOf(x) != ClassNameOf(y)) {
            differences.push_back(name + ": " + ClassNameOf(x) + " against " + ClassNameOf(y) + " " +
                                  KivObject::GetCompleteName(&y));
            return differences; // the walks no longer meet the same objects
        }
        if (x.IsReferenceFlagSet() && KivObject::GetCompleteName(x.GetLinkedTarget()) !=
                                          KivObject::GetCompleteName(y.GetLinkedTarget()))
            differences.push_back(name + ": refers to " + KivObject::GetCompleteName(y.GetLinkedTarget()));
        const KivValue* u = KivValue::DynamicCast(const_cast<KivObject*>(&x));
        const KivValue* v = KivValue::DynamicCast(const_cast<KivObject*>(&y));
        if (u == nullptr || v == nullptr)
            continue;
        const AData* du = u->GetData();
        const AData* dv = v->GetData();
        if ((du == nullptr) != (dv == nullptr) || (du != nullptr && !SameData(*du, *dv)))
            differences.push_back(name + ": " + DataText(du) + " against " + DataText(dv));
    }
    if (!a.IsDone() || !b.IsDone())
        differences.push_back("the trees have different sizes");
    return differences;
}

// Every element changed into another of its kind: numbers shifted, texts extended, switches
// turned, files renamed, object pointers cleared or pointed at the root.
void Perturb(AData& data, KivObject& root) {
    for (int i = 0; i < data.GetCount(); ++i) {
        switch (data.GetElementType()) {
        case ADataDouble:
            data.DoubleElements()[i] = data.DoubleElements()[i] * 2 + 1.25;
            break;
        case ADataInt:
            data.IntElements()[i] += 1;
            break;
        case ADataString:
            data.StringElements()[i] =
                ACollectedStr::Collect(std::string(data.StringElements()[i].GetView()) + "~");
            break;
        case ADataEnum: {
            const KivEnumStateTable& states = *data.GetEnumStates();
            KivEnumState*& element = data.EnumElements()[i];
            element = states.at(states.at(0) == element ? 1 : 0);
            break;
        }
        case ADataFile:
            data.ElementFromText("changed.txt", i);
            break;
        case ADataObjectPtr: {
            TObjectPtrData& element = data.ObjectPtrElements()[i];
            element = {element.object == nullptr ? &root : nullptr, nullptr};
            break;
        }
        }
    }
}

class DumpAllRoundTripTest : public BuiltinFunctionTest {
protected:
    // Parses, constructs and evaluates the fixture into the model; fails the test on a message.
    static void Load(ParsedModel& model) {
        const auto error = model.Construct();
        ASSERT_FALSE(error.has_value()) << error->ToString();
        ASSERT_NO_THROW(model.LinkAndEvaluate());
        for (int m = static_cast<int>(EvalMoment::ConfigVar); m <= static_cast<int>(EvalMoment::RuntimeVar);
             ++m)
            EvaluateTreeAtMoment(&model.Root(), static_cast<EvalMoment>(m), true);
        // Model text cannot write a pointer to no object; a user can set one.
        auto* nowhere = KivValue::DynamicCast(model.Root().FindByPath("Nowhere"));
        ASSERT_NE(nowhere, nullptr);
        nowhere->GetData()->ObjectPtrElements()[0] = {};
    }

    // Runs "Dump All" on the object: the one log record it writes.
    std::string DumpAll(KivObject& object) {
        const std::size_t before = Pending().size();
        EXPECT_EQ(object.RunClassOperation(ACollectedStr::Collect("Dump All"), nullptr, nullptr), 1);
        const std::vector<LogRecord> records = Pending();
        EXPECT_EQ(records.size(), before + 1);
        return records.size() == before + 1 ? records.back().text : std::string();
    }

    // Changes every value of the tree with Set Value.
    static void PerturbValues(KivObject& root) {
        for (KivValueWalk walk(&root); !walk.IsDone(); walk.Advance()) {
            KivValue* value = KivValue::DynamicCast(walk.Current());
            std::unique_ptr<AData> data = value->NewDataCopy();
            Perturb(*data, root);
            ASSERT_EQ(value->SetValue(data.get(), false, false), 0) << KivObject::GetCompleteName(value);
        }
    }

    // Reads the text back into the tree of `root` as a values file does.
    bool ReadBack(KivFolder& root, const std::string& text) {
        const std::filesystem::path file = temp.Path() / "dump.kivset";
        std::ofstream(file, std::ios::binary) << text;
        return OverrideValues(&root, file.string());
    }
};

} // namespace

TEST_F(DumpAllRoundTripTest, TheDumpOfAFolderReadsBackIntoAnEqualTree) {
    const std::string text = ReadFixture("roundtrip.kiv");
    struct Case {
        const char* folder; // dumped and compared; empty for the model root
        const char* firstLine;
        std::size_t valuesOutside; // values of the tree that the dump does not hold
        const char* statement;     // one statement of the dump
    };
    const Case cases[] = {
        {"", "Main = \n", 0, "\n    Nowhere = ;\n"},
        {"Model.Inner", "Main.Model.Inner = \n", 17, "\n    R = {0, 1, 0};\n"},
        {"Model", "Main.Model = \n", 15, "\n    Link = Main.Model.Inner;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        ParsedModel original(text);
        ASSERT_NO_FATAL_FAILURE(Load(original));
        KivObject* dumped = *c.folder != '\0' ? original.Root().FindByPath(c.folder) : &original.Root();
        ASSERT_NE(dumped, nullptr);
        const std::string dump = DumpAll(*dumped);
        ASSERT_EQ(dump.rfind(c.firstLine, 0), 0u) << dump;
        EXPECT_NE(dump.find(c.statement), std::string::npos) << dump;

        ParsedModel copy(text);
        ASSERT_NO_FATAL_FAILURE(Load(copy));
        ASSERT_EQ(CompareTrees(original.Root(), copy.Root()), std::vector<std::string>{});
        ASSERT_NO_FATAL_FAILURE(PerturbValues(copy.Root()));
        // Every value differs before the read-back, so a loader that reads nothing cannot pass.
        std::size_t values = 0;
        for (KivValueWalk walk(&original.Root()); !walk.IsDone(); walk.Advance())
            ++values;
        ASSERT_EQ(CompareTrees(original.Root(), copy.Root()).size(), values);

        EXPECT_TRUE(ReadBack(copy.Root(), dump)) << dump;
        KivObject* readBack = *c.folder != '\0' ? copy.Root().FindByPath(c.folder) : &copy.Root();
        EXPECT_EQ(CompareTrees(*dumped, *readBack), std::vector<std::string>{}) << dump;
        // The values outside the dumped folder keep what they were set to.
        EXPECT_EQ(CompareTrees(original.Root(), copy.Root()).size(), c.valuesOutside);
    }
}

TEST_F(DumpAllRoundTripTest, TheDumpsOfTheViewClassesReadBackIntoEqualFolders) {
    const std::string text = ReadFixture("roundtrip_views.kiv");
    for (const char* folder : {"Layer", "Group", "Component", "View", "ProjectView", "Named"}) {
        SCOPED_TRACE(folder);
        ParsedModel original(text);
        ASSERT_NO_FATAL_FAILURE(Load(original));
        KivObject* dumped = original.Root().FindByPath(folder);
        ASSERT_NE(dumped, nullptr);
        const std::string dump = DumpAll(*dumped);
        ASSERT_EQ(dump.rfind("Main." + std::string(folder) + " = \n", 0), 0u) << dump;

        ParsedModel copy(text);
        ASSERT_NO_FATAL_FAILURE(Load(copy));
        ASSERT_NO_FATAL_FAILURE(PerturbValues(copy.Root()));
        KivObject* readBack = copy.Root().FindByPath(folder);
        ASSERT_FALSE(CompareTrees(*dumped, *readBack).empty());
        EXPECT_TRUE(ReadBack(copy.Root(), dump)) << dump;
        EXPECT_EQ(CompareTrees(*dumped, *readBack), std::vector<std::string>{}) << dump;
    }
    ParsedModel named(text);
    ASSERT_NO_FATAL_FAILURE(Load(named));
    EXPECT_NE(DumpAll(*named.Root().FindByPath("Named")).find("\n    ViewName = \"Mine\";\n"),
              std::string::npos);
}
