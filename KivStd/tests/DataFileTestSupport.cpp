/*
 * Supplies the fixture and tools for checking that values written to a data file come back
 * unchanged. SetUp runs a small study and then adds hand-made values to its output folder, and
 * RunOperation starts a named operation on that folder. Snapshot copies the numbers out and
 * Scramble wipes them in place, so a snapshot taken before can be compared with one taken after a
 * load. Both walk subfolders recursively and pick the same values, doubles and integers that have
 * data, so their filters must change together.
 */
#include "KivStd/tests/DataFileTestSupport.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivInt.h"

#include <array>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace studytest;

namespace datafiletest {

// The process id keeps test programs that run at the same time apart. Two objects with the same
// name in one process share a folder, and the second one empties it.
TempFolder::TempFolder(const std::string& name) {
    const char* root = std::getenv("KIVANO_TEST_TMP");
    const std::filesystem::path base =
        root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    m_path = base / ("KivStd-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    // The overload with an error code does not throw; an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string Dump(const std::string& options, const std::string& fileName) {
    // The options stay unquoted so that the shell splits them. Error output joins the text and the
    // exit status is dropped, so a failing h5dump shows only in what is returned.
    const std::string command = "h5dump " + options + " '" + fileName + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe)
        return text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), n);
    return text;
}

namespace {

void SnapshotInto(KivFolder* folder, std::vector<ValueSnapshot>& values) {
    for (KivObject* member : folder->GetMembers()) {
        if (member->IsFolder()) {
            SnapshotInto(static_cast<KivFolder*>(member), values);
            continue;
        }
        auto* value = KivValue::DynamicCast(member);
        if (value == nullptr || value->GetData() == nullptr)
            continue;
        const AData& data = *value->GetData();
        if (data.GetElementType() != ADataDouble && data.GetElementType() != ADataInt)
            continue;
        ValueSnapshot snapshot{
            KivObject::GetCompleteName(value), data.GetRank(), data.GetDimensions()->SizeVector(), {}};
        for (int i = 0; i < data.GetCount(); ++i) {
            // An integer that cannot be read is recorded as 0, which keeps the element count in
            // step with the shape.
            double number = 0.0;
            int integer = 0;
            if (data.GetElementType() == ADataDouble)
                data.GetDouble(&number, i);
            else if (data.GetInt(&integer, i) == IKivano::IADataDone)
                number = integer;
            snapshot.elements.push_back(number);
        }
        values.push_back(std::move(snapshot));
    }
}

} // namespace

void PrintTo(const ValueSnapshot& value, std::ostream* out) {
    *out << value.path << " rank " << value.rank << " [";
    for (const std::int32_t size : value.sizes)
        *out << size << " ";
    *out << "] {";
    for (const double element : value.elements)
        *out << element << " ";
    *out << "}";
}

std::vector<ValueSnapshot> Snapshot(KivFolder* folder) {
    std::vector<ValueSnapshot> values;
    SnapshotInto(folder, values);
    return values;
}

void Scramble(KivFolder* folder) {
    for (KivObject* member : folder->GetMembers()) {
        if (member->IsFolder()) {
            Scramble(static_cast<KivFolder*>(member));
            continue;
        }
        auto* value = KivValue::DynamicCast(member);
        if (value == nullptr || value->GetData() == nullptr)
            continue;
        AData& data = *value->GetData();
        if (data.GetElementType() != ADataDouble && data.GetElementType() != ADataInt)
            continue;
        // Only a value declared without a shape shrinks to one element; the others keep their
        // sizes. Resizing comes first so that ZeroRange gets the new count.
        if (value->GetDeclaredShape()->GetKind() == ADimensions::KindUndefined)
            data.SetVectorSize(1);
        data.ZeroRange(0, data.GetCount());
    }
}

void DataFileTest::SetUp() {
    StudyTest::SetUp();
    study = new TestTimeStudy(main, "Study");
    KivFolder* model = MakeFolder(study, "Model");
    KivFloatVar* t = &study->GetTime();
    TestFormulaVar* x = MakeScalar(model, "x", EvalMoment::TimeVar, [t] { return 2.0 * t->Data()[0]; }, {t});
    MakeScalar(model, "y", EvalMoment::TimeVar, [x] { return x->Data()[0] + 1.0; }, {x});
    Load();
    study->SizeSteps(5);
    study->Run(5, 0.1);

    scalar = CreateMember<KivFloatVar>(&Output(), "s", InitDemand::Denied, EvalMoment::Const);
    scalar->Data()[0] = 2.5;
    matrix = CreateMember<KivInt>(&Output(), "m", InitDemand::Denied, EvalMoment::Const);
    matrix->Data().SetDimensions(std::vector<std::int32_t>{3, 2});
    // The elements become -7, 3, 13, 23, 33 and 43, all different, so a mixed-up element order
    // shows.
    for (int i = 0; i < 6; ++i)
        matrix->Data()[i] = 10 * i - 7;
    reference = MakeReference(&Output(), "r", static_cast<KivFolder*>(Output().FindMemberPath("Model")));
}

// A failed assertion returns from this method only, so a caller that must stop has to check for
// the failure itself.
void DataFileTest::RunOperation(const char* name, const std::string& argumentText) {
    const ACollectedStr& operation = ACollectedStr::Collect(name);
    const ClassOperationEntry* entry = Output().FindClassOperation(operation);
    ASSERT_NE(entry, nullptr) << name;
    const IADataList arguments =
        KivObject::ParseOperationArguments(entry->GetArguments(), argumentText.c_str(), nullptr);
    ASSERT_EQ(Output().RunClassOperation(operation, &arguments, nullptr), 1) << name;
}

} // namespace datafiletest
