/*
 * Runs model loads against a live Kivano and gives tests a way to look at the result. SetUp starts
 * the runtime with a small library that registers two model classes, then builds the application
 * object. Load passes a main file and argument text to that application and turns a thrown message
 * into a return value. ValueText and SetValue then reach into the loaded main folder by path, so
 * they need a preceding load. TearDown undoes the start in reverse order.
 */
#include "LoadTestSupport.h"

#include "FileTestSupport.h"

#include "Kivlang/IADataList.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivanoStartup.h"
#include "core/ALibraryInit.h"

#include <fstream>
#include <sstream>

namespace loadtest {

namespace {

const MemberSpec kLoadDesignSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
const MemberSpec kLoadConstSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);

// Its address fills both creation slots of LoadCreatableInfo, so a declaration such as "TestStudy
// Study" in a model can end here. The runtime class is set after construction, on the finished
// object.
template <typename T>
KivObject* CreateLoadObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new T(owner, name, spec);
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

template <typename T>
constexpr KivClassInfo LoadCreatableInfo(std::string_view name, KivRuntimeClassGetter base) {
    return {name,
            KivClassKind::Creatable,
            &CreateLoadObject<T>,
            &CreateLoadObject<T>,
            &KivRefObject::CreateReferenceObject,
            base,
            "",
            false,
            false,
            false,
            nullptr};
}

// Unlike CreateLoadObject it takes a plain name and collects it, for members that a constructor
// makes itself rather than a model declares.
template <typename T> T* MakeLoadMember(KivFolder* owner, const char* name, const MemberSpec& spec) {
    auto* member = new T(owner, ACollectedStr::Collect(name), spec);
    member->SetRuntimeClass(T::GetRuntimeClass());
    return member;
}

class LoadTestLibrary final : public ALibraryInit {
public:
    void RegisterClasses() override {
        m_classes.push_back(TestProject::GetRuntimeClass());
        m_classes.push_back(TestStudy::GetRuntimeClass());
    }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

} // namespace

KivFolder* LoadTestApp::GetSettingsRoot(bool create) {
    // Without create, the answer stays null until some call has asked for creation; after that
    // both forms answer the same object.
    if (!m_settings && create)
        m_settings = std::make_unique<KivlangSettingsRoot>();
    return m_settings.get();
}

// The member is made in the initializer list after the KivSystemFolder base, so `this` is already
// a complete folder when it is passed as owner.
TestProject::TestProject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)),
      m_valuesFile(MakeLoadMember<KivFileVar>(this, "ValuesFile", kLoadConstSpec)) {}

std::optional<std::string> TestProject::GetValuesFileName() const {
    const std::string name(m_valuesFile->Data()[0].fullPath.GetView());
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// The four members exist as soon as the study does, even with an empty body in the model. No
// pointers are kept; tests reach them by paths such as "Study.nStep", so renaming one breaks those
// paths and ProjectModel's default body.
TestStudy::TestStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)) {
    MakeLoadMember<KivIntVar>(this, "nStep", kLoadDesignSpec);
    MakeLoadMember<KivStringVar>(this, "Label", kLoadDesignSpec);
    MakeLoadMember<KivFileVar>(this, "Data", kLoadDesignSpec);
    MakeLoadMember<KivVector>(this, "Values", kLoadDesignSpec);
}

void LoadTest::SetUp() {
    const KivanoModule modules[] = {KivlangModule(),
                                    {"LoadTest", nullptr,
                                     [] { return std::unique_ptr<ALibraryInit>(new LoadTestLibrary); },
                                     nullptr, nullptr, nullptr}};
    KivanoStartup(modules);
    m_app = std::make_unique<LoadTestApp>();
    // The temporary path strings live until this call ends, which is long enough for the pointers
    // taken from them.
    m_app->SetFolders(m_folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                      (m_folder / "tmp").string().c_str(), nullptr, nullptr);
}

void LoadTest::TearDown() {
    // The application holds Kivano folders, so it must go before the runtime shuts down.
    m_app.reset();
    KivanoShutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::filesystem::remove_all(m_folder, ignored);
}

std::string LoadTest::Write(const std::string& name, const std::string& text) const {
    filetest::WriteFile(m_folder / name, text);
    return (m_folder / name).string();
}

std::string LoadTest::Read(const std::string& name) const {
    return filetest::ReadFile(m_folder / name);
}

std::optional<AUsrIO::AStdUsrMsg> LoadTest::Load(const std::string& mainFile, const std::string& arguments) {
    IADataList list(1);
    auto text = std::make_unique<AStringData>();
    // Empty dimensions make the data a scalar, so the whole argument text is its element 0.
    text->SetDimensions(std::vector<int32_t>{});
    text->ElementFromText(arguments, 0);
    list.SetAt(0, std::move(text));
    // Only AStdUsrMsg counts as a load's answer; another exception type passes through and fails
    // the test.
    try {
        m_app->LoadModel(nullptr, ACollectedStr::Collect(mainFile), &list);
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message;
    }
    return std::nullopt;
}

std::string LoadTest::ValueText(const char* path) {
    const KivValue* value = KivValue::DynamicCast(Main().FindByPath(path));
    return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(none)";
}

// The text is parsed into a copy, so one that does not parse leaves the model's value untouched. A
// failed ASSERT leaves only this helper, and the calling test runs on.
void LoadTest::SetValue(const char* path, const std::string& text) {
    KivValue* value = KivValue::DynamicCast(Main().FindByPath(path));
    ASSERT_NE(value, nullptr) << path;
    std::unique_ptr<AData> data = value->NewDataCopy();
    ASSERT_EQ(data->ElementFromText(text, 0), 1) << path;
    ASSERT_EQ(value->SetValue(data.get(), true), 0) << path;
}

// The body lands between the braces as it is, so it must bring its own semicolons. With a = 2 *
// 3.0 = 6, Sub.b reads the outer a and becomes 7.
std::string ProjectModel(const std::string& studyBody) {
    return "Main = {\n"
           "  TestProject Project = { ValuesFile = \"model.kivset\"; };\n"
           "  TestStudy Study = { " +
           studyBody +
           " };\n"
           "  KivVar a = 2 * 3.0;\n"
           "  KivFolder Sub = { KivVar b = .a + 1; };\n"
           "};\n";
}

} // namespace loadtest

KIV_DEFINE_RUNTIME_CLASS(loadtest::TestProject, (loadtest::LoadCreatableInfo<loadtest::TestProject>(
                                                    "TestProject", &KivSystemFolder::GetRuntimeClass)))
KIV_DEFINE_RUNTIME_CLASS(loadtest::TestStudy,
                         (loadtest::LoadCreatableInfo<loadtest::TestStudy>("TestStudy",
                                                                           &KivFolder::GetRuntimeClass)))
