/*
 * Builds small model trees for tests and drives them either directly or through a worker. On the
 * direct path a test fills Main with formula values, constants and references, loads the tree, and
 * runs a time study whose steps evaluate the outputs before recording them. On the worker path the
 * test application's load calls the test's build function and then the same tree load, while
 * requests are waited for once a thread runs. Both fixtures start Kivano before making any model
 * object and destroy those objects before shutting it down.
 */
#include "KivStd/tests/StudyTestSupport.h"

#include "KivStd/KivStdModule.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"

namespace studytest {

namespace {

constexpr KivClassInfo kTestFormulaVarInfo = TestClassInfo("TestFormulaVar", &KivFloat::GetRuntimeClass);
constexpr KivClassInfo kTestTimeStudyInfo = TestClassInfo("TestTimeStudy", &KivTimeStudy::GetRuntimeClass);

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestFormulaVar, kTestFormulaVarInfo)
KIV_DEFINE_RUNTIME_CLASS(TestTimeStudy, kTestTimeStudyInfo)

TestFormulaVar::TestFormulaVar(KivFolder* owner, const char* name, EvalMoment moment,
                               std::function<void(AFloatData&)> formula, std::vector<KivValue*> dependencies)
    : KivFloat(owner, Name(name), MemberSpec(InitDemand::Optional, moment, AccessLevel::Normal)),
      m_formula(std::move(formula)) {
    // The test creates this object directly with new, not through a registered factory, so the
    // constructor sets the runtime class itself.
    SetRuntimeClass(GetRuntimeClass());
    SetEvaluationFunction(this, &TestFormulaVar::Compute);
    // The formula is an opaque function, so the values it reads cannot be found from it and must
    // be listed by the caller.
    for (KivValue* dependency : dependencies)
        AddValueDependency(dependency);
}

TestFormulaVar* MakeScalar(KivFolder* owner, const char* name, EvalMoment moment,
                           std::function<double()> formula, std::vector<KivValue*> dependencies) {
    return new TestFormulaVar(
        owner, name, moment,
        [formula = std::move(formula)](AFloatData& data) {
            // An empty dimension list makes the data a scalar, which has the single element 0
            // written next.
            data.SetDimensions(std::vector<std::int32_t>{});
            data[0] = formula();
        },
        std::move(dependencies));
}

KivFloat* MakeConstant(KivFolder* owner, const char* name, std::vector<double> elements) {
    auto* value = CreateMember<KivFloat>(owner, name, InitDemand::Optional, EvalMoment::Const);
    // The shape follows the element count: {2.5} becomes a scalar, {1, 2, 3} a vector of size 3,
    // and an empty list a vector of size 0. It is set before the elements are written.
    if (elements.size() == 1)
        value->Data().SetDimensions(std::vector<std::int32_t>{});
    else
        value->Data().SetVectorSize(static_cast<int>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i)
        value->Data()[static_cast<int>(i)] = elements[i];
    return value;
}

TestTimeStudy::TestTimeStudy(KivFolder* owner, const char* name)
    : KivTimeStudy(owner, Name(name),
                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)) {
    SetRuntimeClass(GetRuntimeClass());
}

void TestTimeStudy::SizeSteps(int n) {
    GetOutputFolder().GetAbscissaFolder().SetDimensionSizeOf(&GetTime(), n);
    PrepareOutputs();
}

void TestTimeStudy::Step(int i, double dt, bool withFiles) {
    // Time is computed from the step number, not summed up, so rounding errors do not build up
    // over a run: step 3 with dt 0.5 is at 1.5.
    SetTime(i * dt);
    GetStepCounter().Data()[0] = i;
    EvaluateOutputs();
    // Calling an empty std::function would throw, so a study without a hook skips it. A hook sees
    // the evaluated outputs of step i before they are recorded.
    if (onStep)
        onStep(i);
    SetStateIndex(0, i);
    RecordStep(withFiles);
}

void TestTimeStudy::Run(int n, double dt, bool withFiles, KivObject* operation) {
    BeginRun(operation);
    // With n = 3 and dt = 0.5 the steps are at 0, 0.5 and 1.0; with n = 0 the run is opened and
    // finished without a step.
    for (int i = 0; i < n; ++i)
        Step(i, dt, withFiles);
    FinishRun();
}

StudyTest::~StudyTest() = default;

void StudyTest::SetUp() {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
    KivanoStartup(modules);
    m_main = std::make_unique<KivMainFolder>(
        nullptr, Name("Main"), MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    main = m_main.get();
    KivTreeRoots::SetModelRoot(main);
}

void StudyTest::TearDown() {
    KivConfigFolder::ClearRegistry();
    // The lock belongs to the engine, so it must be released before m_engine is destroyed below.
    if (m_level.owns_lock())
        m_level.unlock();
    m_main.reset();
    m_engine.reset();
    KivTreeRoots::SetModelRoot(nullptr);
    KivanoShutdown();
}

ADataLock& StudyTest::HoldDataLock() {
    // Only the first call makes the engine and takes the lock; later calls answer the same lock
    // without locking again.
    if (!m_engine) {
        m_engine = std::make_unique<AWorker>();
        m_level = std::unique_lock<ADataLock>(m_engine->GetDataLock());
    }
    return m_engine->GetDataLock();
}

void StudyTest::Load() {
    LoadModelTree(*main);
}

void LoadModelTree(KivFolder& root) {
    KivConfigFolder::ConfigureModel(root);
    // Counts through the moments by their integer values, from Const up to RuntimeVar inclusive,
    // so values of later moments can read those of earlier ones.
    for (int moment = static_cast<int>(EvalMoment::Const); moment <= static_cast<int>(EvalMoment::RuntimeVar);
         ++moment)
        EvaluateTreeAtMoment(&root, static_cast<EvalMoment>(moment), true);
    root.DoLoadPostProcess();
}

KivFolder* MakeFolder(KivFolder* owner, const char* name) {
    return CreateMember<KivFolder>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

KivRefObject* MakeReference(KivFolder* owner, const char* name, KivFolder* target) {
    auto* reference = new KivRefObject(
        owner, Name(name), MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    reference->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    reference->SetTarget(target);
    return reference;
}

std::vector<std::string> MemberNames(const KivFolder& folder) {
    std::vector<std::string> names;
    for (const KivObject* member : folder.GetMembers())
        names.emplace_back(member->GetName().GetView());
    return names;
}

} // namespace studytest

// --- Operations through the worker -------------------------------------------------------------------

#include "Kivlang/AWorker.h"

#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/tests/Eventually.h"

namespace studytest {

// Neither the file name nor the arguments are read: the model comes from `build`, which must be
// set before a load is requested.
int TestStdApp::LoadModel(AWorkerControl* job, const ACollectedStr& mainFile, const IADataList* arguments) {
    KivMainFolder& root = GetMainFolder();
    build(root);
    LoadModelTree(root);
    return 1;
}

int TestStdApp::CloseModel(AWorkerControl* job) {
    KivConfigFolder::ClearRegistry();
    return KivStdApp::CloseModel(job);
}

void OperationTest::SetUp() {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
    KivanoStartup(modules);
    m_files.CaptureLog();
    worker = std::make_unique<AWorker>();
    auto application = std::make_unique<TestStdApp>();
    // The plain pointer is taken before ownership moves to the worker; it is valid only as long as
    // the worker keeps the application.
    app = application.get();
    worker->SetApplication(std::move(application));
}

void OperationTest::TearDown() {
    worker.reset();
    KivanoShutdown();
}

bool OperationTest::LoadModel(std::function<void(KivFolder& main)> build) {
    app->build = std::move(build);
    // Starts at -1 so that only an answer of 0 from LoadModelFile counts as success. The folder
    // check then also refuses a load that left Main empty.
    int posted = -1;
    if (!PostAndWait([&] { posted = worker->LoadModelFile("model.kiv", ""); }))
        return false;
    return posted == 0 && !app->GetMainFolder().IsEmpty();
}

KivObject* OperationTest::Find(const char* path) {
    return app->GetMainFolder().FindMemberPath(path);
}

void OperationTest::StartWorkerThread(IKivano::WorkerCallback callback) {
    worker->StartThread(std::move(callback));
    m_threadStarted = true;
}

bool OperationTest::PostAndWait(const std::function<void()>& request) {
    worker->TakeChangedFlag();
    request();
    if (!m_threadStarted)
        return true; // the request ran at once
    // Both conditions are needed: a worker can still be idle while a request waits to be picked
    // up.
    return kiv_test::Eventually([&] { return worker->NoGUIRequestPending() && worker->IsIdle(); });
}

} // namespace studytest

namespace studytest {

std::string ReadTextFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are in the file. A file that does not open leaves the
    // text empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TestFiles::TestFiles(std::string_view prefix) : m_folder(registrytest::FreshFolder(prefix)) {}

void TestFiles::CaptureLog() {
    LogSystem::ResetInstanceForTests(m_folder / "log");
    LogSystem::Instance().Configure("ALL=TRACE");
}

TestFiles::~TestFiles() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of the destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

std::string TestFiles::Read(std::string_view name) const {
    return ReadTextFile(Path(name));
}

std::string TestFiles::LogText() const {
    std::string all;
    // The directory's order is unspecified, so texts from different log files may be joined in any
    // order.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder / "log"))
        all += ReadTextFile(entry.path());
    return all;
}

int TestFiles::LogCount(const std::string& piece) const {
    const std::string all = LogText();
    int count = 0;
    // Resumes after the whole match, so overlapping occurrences are not counted: "aa" occurs twice
    // in "aaaa", at 0 and 2.
    for (auto at = all.find(piece); at != std::string::npos; at = all.find(piece, at + piece.size()))
        ++count;
    return count;
}

} // namespace studytest
