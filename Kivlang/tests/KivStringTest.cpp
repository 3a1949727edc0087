// Text values: the classes that share the text-value operations, "Save KivString to file" with
// its file name, dialog, failures and files in URI form, and the object search string.

#include "Kivlang/KivString.h"

#include "ClassOpsTestSupport.h"
#include "FileTestSupport.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivPath.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ModelTextOptions.h"
#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using filetest::ReadFile;
using filetest::WriteFile;
using namespace objtreetest;

namespace {

// The tests look the operation up and run it by this text, so it has to match the name in the
// operations table letter for letter.
const ACollectedStr& SaveName() {
    return ACollectedStr::Collect("Save KivString to file");
}

// Stands in for the argument list of a run without dialogs: slot 0 is the operation's one
// argument, the file. The empty dimension list makes the data a scalar, so the path is its element
// 0. The list takes over the data by move.
IADataList FileArgument(const std::string& path) {
    auto data = std::make_unique<AStringData>();
    data->SetDimensions(std::vector<int32_t>{});
    data->SetString(path.c_str(), 0);
    IADataList list(1);
    list.SetAt(0, std::move(data));
    return list;
}

// A text vector of the given elements.
KivStringVector* MakeTexts(KivFolder* owner, const char* name, const std::vector<std::string>& elements) {
    // Made with a plain new, so the runtime class is stamped by hand in the next step instead of
    // by the class's own creation call.
    auto* value = new KivStringVector(owner, Name(name), OptionalSpec());
    value->SetRuntimeClass(KivStringVector::GetRuntimeClass());
    // The size comes before the texts, so that the indices 0 to size - 1 exist when they are
    // filled. An empty list gives a vector of size 0 and the loop does not run.
    value->GetData()->SetVectorSize(static_cast<int>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        value->SetStringAt(Name(elements[i].c_str()), static_cast<int>(i));
    return value;
}

// Kivano started with the language's classes, a root folder, a fresh folder for the files and
// the log captured.
class KivStringTest : public testing::Test {
protected:
    // The order matters: the modules are started before the root folder is made, and the temporary
    // folder exists on disk before the defaults point to it. Creating "temp" also creates m_folder
    // itself if it is not there yet.
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        std::filesystem::create_directories(m_folder / "temp");
        KivlangAppDefaults::SetTemporaryFolder((m_folder / "temp").string());
        m_root = MakeRoot("Main");
    }
    // Takes down in the reverse direction: the objects go while their classes are still started,
    // and the files go last, when no setting names the folder any more.
    void TearDown() override {
        m_root.reset();
        KivlangAppDefaults::SetTemporaryFolder("");
        KivanoShutdown();
        std::filesystem::remove_all(m_folder);
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // Declared first, so the capture exists before the other members are built and outlives them.
    registrytest::LogCapture m_log;
    std::filesystem::path m_folder = registrytest::FreshFolder("kivano-kivstring");
    std::unique_ptr<KivFolder> m_root;
};

} // namespace

TEST_F(KivStringTest, EveryTextValueClassOffersSavingToAFile) {
    // The plain text value, the variable, the vector, the array, the search string and the path
    // are checked against one and the same table, so a class that loses the operation or changes
    // its order fails here under its own name.
    const KivRuntimeClass* classes[] = {KivString::GetRuntimeClass(),
                                        KivStringVar::GetRuntimeClass(),
                                        KivStringVector::GetRuntimeClass(),
                                        KivStringArray::GetRuntimeClass(),
                                        KivObjectSearchString::GetRuntimeClass(),
                                        KivPath::GetRuntimeClass()};
    for (const KivRuntimeClass* runtimeClass : classes) {
        SCOPED_TRACE(runtimeClass->GetClassName());
        KivObject* value = runtimeClass->CreateInstance(m_root.get(), Name("s"), OptionalSpec());
        ASSERT_NE(value, nullptr);
        AClassOperations* table = value->GetOfferedClassOperations();
        std::vector<std::string> names;
        for (int i = 0; i < table->GetCount(); ++i)
            names.emplace_back(table->GetAt(i)->name->GetView());
        // The comparison covers the order too: the first five entries are those of a plain numeric
        // value, and the text operation follows them.
        EXPECT_EQ(names, (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Set Value",
                                                   "Reset Value", "Save KivString to file"}));
        const ClassOperationEntry* save = table->FindOfferedEntry(SaveName());
        ASSERT_NE(save, nullptr);
        // The value was just created and nothing was assigned to it, yet saving is already
        // enabled.
        EXPECT_NE(save->enabled, 0);
        ASSERT_EQ(save->GetArguments().size(), 1u);
        const ArgumentSpec& file = save->GetArguments()[0];
        EXPECT_EQ(file.shortName.GetView(), "f");
        EXPECT_EQ(file.longName.GetView(), "file");
        EXPECT_EQ(file.description.GetView(), "Path of output data file");
        EXPECT_EQ(file.type, 1);
        EXPECT_EQ(file.valueHint.GetView(), "output-file");
        // The next pass makes a value of the same name "s" under the same root, so this one goes
        // first.
        delete value;
    }
}

TEST_F(KivStringTest, SavingWritesOneLinePerElement) {
    struct Case {
        const char* name;
        std::vector<std::string> elements;
        const char* file;
    };
    // The expected file is each element followed by a line break. Two elements where the first is
    // "a", line break, "b" therefore give three lines, and no elements give an empty file rather
    // than a single blank line.
    const Case cases[] = {
        {"three", {"one", "two", "three"}, "one\ntwo\nthree\n"},
        {"one", {"solo"}, "solo\n"},
        {"none", {}, ""},
        // Unquoted and unchanged: a line break in an element gives the file one more line.
        {"broken", {"a\nb", "\"quoted\" \\ text"}, "a\nb\n\"quoted\" \\ text\n"},
    };
    for (const Case& c : cases) {
        KivStringVector* value = MakeTexts(m_root.get(), c.name, c.elements);
        const std::string path = Path(std::string(c.name) + ".txt");
        // The old content shows that saving replaces the file instead of appending. For the case
        // "none" it also shows that the file is emptied even though there is no element to write.
        WriteFile(path, "what was there before\n");
        const IADataList arguments = FileArgument(path);
        EXPECT_EQ(value->RunClassOperation(SaveName(), &arguments, nullptr), 1);
        EXPECT_EQ(ReadFile(path), c.file) << c.name;
    }
    // A scalar writes its one line.
    auto* scalar = KivStringVar::CreateMember(m_root.get(), "Label", InitDemand::Optional, EvalMoment::Const);
    scalar->SetStringAt(Name("the label"), 0);
    const IADataList arguments = FileArgument(Path("scalar.txt"));
    scalar->RunClassOperation(SaveName(), &arguments, nullptr);
    EXPECT_EQ(ReadFile(Path("scalar.txt")), "the label\n");
    EXPECT_EQ(m_log.Count("ERROR"), 0);
}

TEST_F(KivStringTest, ARelativeNameIsTakenFromTheOperationsBaseFolder) {
    KivStringVector* value = MakeTexts(m_root.get(), "t", {"x", "y"});
    const ACollectedStr& base = Name(m_folder.string().c_str());
    const IADataList arguments = FileArgument("out/list.txt");
    // The target's folder is made beforehand, because saving does not create missing folders.
    std::filesystem::create_directories(m_folder / "out");
    // The third argument is the base folder: "out/list.txt" ends up as m_folder/out/list.txt. The
    // cast is needed because the parameter is a pointer to a non-const string, while Name hands
    // out a const one.
    value->RunClassOperation(SaveName(), &arguments, const_cast<ACollectedStr*>(&base));
    EXPECT_EQ(ReadFile(Path("out/list.txt")), "x\ny\n");
}

TEST_F(KivStringTest, WithoutANameTheUserIsAskedAndACancelLeavesNoTrace) {
    KivStringVector* value = MakeTexts(m_root.get(), "t", {"asked"});
    {
        // The engine answers file dialogs while it lives. The enclosing block ends its life, so
        // that the last run of this test finds nobody to ask.
        classopstest::ScriptedEngine engine;
        engine.fileAnswer = Path("chosen.txt");
        value->RunClassOperation(SaveName(), nullptr, nullptr);
        ASSERT_EQ(engine.fileRequests.size(), 1u);
        // The recorded request carries the operation's name as its title, two filters, all files
        // and *.txt, and the word save at the end.
        EXPECT_EQ(engine.fileRequests[0],
                  "Save KivString to file||All Files (*.*)|*.*|Text (*.txt)|*.txt|||save");
        EXPECT_EQ(engine.fileRequestFlags, std::vector<int>{2054});
        EXPECT_EQ(ReadFile(Path("chosen.txt")), "asked\n");

        const std::string before = m_log.Text();
        // An empty answer counts as a cancel. The request count still rises from 1 to 2, so the
        // user was asked, but the log text stays as it was.
        engine.fileAnswer.clear();
        value->RunClassOperation(SaveName(), nullptr, nullptr);
        EXPECT_EQ(engine.fileRequests.size(), 2u);
        EXPECT_EQ(m_log.Text(), before);
    }
    // Nobody to ask: nothing happens.
    const std::string before = m_log.Text();
    value->RunClassOperation(SaveName(), nullptr, nullptr);
    EXPECT_EQ(m_log.Text(), before);
    // Counts the entries directly in the folder. A file left behind by the cancelled run or by the
    // run without an engine would make it 3.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(m_folder), std::filesystem::directory_iterator()),
        2); // chosen.txt and the temporary folder
}

TEST_F(KivStringTest, AFileThatCannotBeOpenedIsReported) {
    KivStringVector* value = MakeTexts(m_root.get(), "t", {"lost"});
    std::filesystem::create_directories(m_folder / "a folder");
    // Two different reasons to fail: the first path is an existing folder, the second lies in a
    // folder that does not exist.
    const std::string paths[] = {Path("a folder"), Path("missing/folder/x.txt")};
    for (const std::string& path : paths) {
        // The count is taken anew for each path, so that exactly one new error per failed save is
        // required.
        const int before = m_log.Count("ERROR(FILE1)");
        const IADataList arguments = FileArgument(path);
        // The result is 1 even though nothing was written: a failed save shows in the log, not in
        // the returned number.
        EXPECT_EQ(value->RunClassOperation(SaveName(), &arguments, nullptr), 1);
        EXPECT_EQ(m_log.Count("ERROR(FILE1)"), before + 1) << path;
        EXPECT_NE(m_log.Text().find("File could not be opened for writing"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "a folder"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(KivStringTest, ANameInsideAnXmlDocumentIsWrittenBackIntoIt) {
    // The test needs a shell and xmllint to read the document back, and is skipped where the
    // command is not found.
    if (registrytest::RunCommand("command -v xmllint >/dev/null 2>&1 && echo yes").output != "yes\n")
        GTEST_SKIP() << "xmllint is not installed";
    const std::string document = Path("doc.xml");
    WriteFile(document, "<?xml version=\"1.0\"?>\n<a><b>old</b><c/></a>\n");
    KivStringVector* value = MakeTexts(m_root.get(), "t", {"first", "second"});
    // The part after # selects the element b inside the document, so its text is replaced and the
    // rest of the document has to stay well formed.
    const IADataList arguments = FileArgument(document + "#xpointer(/a/b)");
    value->RunClassOperation(SaveName(), &arguments, nullptr);
    // The text of b is "first" and "second" with a line break after each. The last line break is
    // the one xmllint prints after its result.
    EXPECT_EQ(registrytest::RunCommand("xmllint --xpath 'string(/a/b)' '" + document + "'").output,
              "first\nsecond\n\n");
    // With --noout xmllint prints nothing for a well-formed document, and 2>&1 brings its error
    // messages into the compared output.
    EXPECT_EQ(registrytest::RunCommand("xmllint --noout '" + document + "' 2>&1").output, "");
}

TEST_F(KivStringTest, AnObjectSearchStringIsATextValueOfItsOwnClass) {
    const KivRuntimeClass* runtimeClass = ALibraryRegistry::Instance().FindCreatable("KivObjectSearchString");
    ASSERT_EQ(runtimeClass, KivObjectSearchString::GetRuntimeClass());
    KivObject* object = runtimeClass->CreateObject(m_root.get(), Name("Pattern"), OptionalSpec());
    ASSERT_NE(dynamic_cast<KivObjectSearchString*>(object), nullptr);
    EXPECT_EQ(object->GetStampedRuntimeClass(), runtimeClass);
    EXPECT_TRUE(object->IsDerivedFrom(KivString::GetRuntimeClass()));
    EXPECT_TRUE(object->IsDerivedFrom(KivValue::GetRuntimeClass()));
    EXPECT_TRUE(object->IsDerivedFromName("KivString"));
    // The class derives directly from KivString and is a sibling of KivStringVar, so code that
    // tests for KivStringVar does not catch it.
    EXPECT_FALSE(object->IsDerivedFrom(KivStringVar::GetRuntimeClass()));
    EXPECT_EQ(runtimeClass->GetBaseClass(), KivString::GetRuntimeClass());

    // It takes and writes texts as any text value.
    auto* pattern = static_cast<KivObjectSearchString*>(object);
    // Makes the value a scalar before a text is assigned, so that element 0 is there to take it.
    pattern->GetData()->SetDimensions(std::vector<int32_t>{});
    ASSERT_EQ(pattern->AssignFromText("Main.Model.Seg*", 0, 1), 1);
    EXPECT_EQ(pattern->GetStringAt(0).GetView(), "Main.Model.Seg*");
    ModelTextOptions options;
    options.value = 1;
    // The definition text puts the value in double quotes, whereas the saved file below has it
    // without them.
    EXPECT_EQ(pattern->GetDefinitionText(options), "\"Main.Model.Seg*\"");
    const IADataList arguments = FileArgument(Path("pattern.txt"));
    pattern->RunClassOperation(SaveName(), &arguments, nullptr);
    EXPECT_EQ(ReadFile(Path("pattern.txt")), "Main.Model.Seg*\n");
}
