/*
 * Supplies a parameter function whose values and derivatives are known in closed form, and a
 * fixture that runs Kivano with that function's class registered. DriverTestModule hands out a
 * library listing the class, and SetUp starts Kivano with it beside the regular modules, so that
 * text given to LoadText or LoadError can declare the function. Descriptor, ExpectIsA and
 * ListedClasses answer from the library registry singleton. SetUp and TearDown both reset the
 * global update stamp and propagation flag, which would otherwise carry over between tests in one
 * process.
 */
#include "KivModelLib/tests/DriverTestSupport.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

namespace drivertest {

namespace {

template <typename T>
KivObject* CreateTest(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new T(owner, name, spec);
    // The constructor is not given the class descriptor, so the factory attaches it before anyone
    // else sees the object.
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

class DriverTestLibrary final : public ALibraryInit {
public:
    void RegisterClasses() override { m_classes.push_back(TestTimeFun::GetRuntimeClass()); }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

} // namespace

TestTimeFun::TestTimeFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_coef(CreateMember<KivMatrix>(this, "Coef", InitDemand::Obligatory, EvalMoment::Const)),
      m_wave(CreateMember<KivVector>(this, "Wave", InitDemand::Optional, EvalMoment::Const)),
      m_asMatrix(KivIntVar::CreateMember(this, "AsMatrix", InitDemand::Optional, EvalMoment::Const)) {
    AddDefiningMember(*m_coef);
    AddDefiningMember(*m_wave);
    AddDefiningMember(*m_asMatrix);
}

// Takes the output length from the rows of Coef, so a 2 × 3 Coef gives sizes {2}, or {2, 1} with
// AsMatrix set. A Coef of rank 0 gives no rows.
void TestTimeFun::PrepareFunctionData() {
    const AFloatData& coef = m_coef->Data();
    const std::int32_t rows = coef.GetRank() > 0 ? coef.GetSize(0) : 0;
    if (m_asMatrix->Data()[0] != 0)
        SetOutputSizes({rows, 1});
    else
        SetOutputSizes({rows});
}

// Differentiates each row term by term, reading Coef row by row. With the row {1, 2, 3}, t = 2 and
// order 1, k = 1 adds 1·2·1 = 2 and k = 2 adds 2·3·2 = 12, so the polynomial part is 14.
void TestTimeFun::EvaluateDerivative(double* out, double t, int order) {
    const AFloatData& coef = m_coef->Data();
    const int rows = coef.GetRank() > 1 ? coef.GetSize(0) : 0;
    const int columns = coef.GetRank() > 1 ? coef.GetSize(1) : 0;
    const AFloatData& wave = m_wave->Data();
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        // Starting at k = order skips the terms that differentiate to zero and keeps the exponent
        // k - order from going negative. At t = 0 the first term survives, because std::pow(0, 0)
        // is 1.
        for (int k = order; k < columns; ++k) {
            // The factor is k·(k-1)·…·(k-order+1): 3·2 = 6 for k = 3 and order 2, and 1 for order
            // 0.
            double factor = 1.0;
            for (int j = 0; j < order; ++j)
                factor *= k - j;
            sum += factor * coef[i * columns + k] * std::pow(t, k - order);
        }
        // Wave may be shorter than Coef has rows; the rows past its end are plain polynomials.
        if (i < wave.GetCount()) {
            const double w = wave[i];
            sum += order == 0 ? w * std::sin(t) : order == 1 ? w * std::cos(t) : -w * std::sin(t);
        }
        out[i] = sum;
    }
}

KivanoModule DriverTestModule() {
    return {"DriverTests", nullptr, [] { return std::unique_ptr<ALibraryInit>(new DriverTestLibrary); },
            nullptr,       nullptr, nullptr};
}

DriverAppTest::DriverAppTest() = default;

// Does not call MechAppTest::SetUp but does the startup here, with the test module in the list;
// TearDown still finishes through the base class.
void DriverAppTest::SetUp() {
    std::vector<KivanoModule> modules = {KivlangModule(), KivStdModule(), KivGUIPluginModule(),
                                         KivModelLibModule(), DriverTestModule()};
    KivanoStartup(modules);
    app = std::make_unique<stdapptest::TestStdApp>();
    app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                    (folder / "tmp").string().c_str(), nullptr, nullptr);
    gMechUpdateStamp = 0;
    gMechUpdatePropagation = true;
}

void DriverAppTest::TearDown() {
    gMechUpdateStamp = 0;
    gMechUpdatePropagation = true;
    MechAppTest::TearDown();
}

std::optional<AUsrIO::AStdUsrMsg> DriverAppTest::LoadText(const std::string& text, const char* file) {
    filetest::WriteFile(folder / file, text);
    return Load((folder / file).string());
}

// Closes the model whether or not the load succeeded, so a test cannot look at the model
// afterwards. The log must not shrink during the load, since substr throws when its start lies
// past the end.
std::string DriverAppTest::LoadError(const std::string& text) {
    // Only what this load logged: the log keeps the earlier loads' reports.
    const std::size_t logged = log.Text().size();
    const auto stopped = LoadText(text);
    const std::string message =
        stopped.has_value() ? stopped->ToString() + "\n" + log.Text().substr(logged) : std::string();
    Close();
    return message;
}

const KivRuntimeClass* DriverAppTest::Descriptor(const std::string& name) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    if (const KivRuntimeClass* found = registry.FindCreatable(name.c_str()))
        return found;
    if (const KivRuntimeClass* found = registry.FindAbstract(name.c_str()))
        return found;
    return registry.FindHidden(name.c_str());
}

std::vector<std::string> DriverAppTest::Names(const std::vector<const KivRuntimeClass*>& classes) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* c : classes)
        names.push_back(c->GetClassName());
    return names;
}

// The base is looked up among the declarable classes first and among the registered ones second,
// while the derived class must be registered. The null checks are ASSERTs so that a misspelt name
// ends this check before a pointer is used.
void DriverAppTest::ExpectIsA(const IsA& question) {
    SCOPED_TRACE(std::string(question.name) + " is a " + question.base);
    const KivRuntimeClass* derived = Descriptor(question.name);
    const KivRuntimeClass* base = ALibraryRegistry::Instance().FindDeclarable(question.base);
    if (base == nullptr)
        base = Descriptor(question.base);
    ASSERT_NE(derived, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(derived->IsDerivedFrom(base), question.answer);
}

// The multisets keep repeats: a class that a library lists twice counts twice, which a plain set
// would hide.
DriverAppTest::LibraryListings DriverAppTest::ListedClasses() {
    LibraryListings listings;
    for (const std::unique_ptr<ALibraryInit>& library : ALibraryRegistry::Instance().GetLibraries()) {
        const bool mechanical = dynamic_cast<const ALibInitKivModelLib*>(library.get()) != nullptr;
        for (const KivRuntimeClass* c : library->GetClasses())
            (mechanical ? listings.mechanical : listings.other).insert(c);
    }
    return listings;
}

void DriverAppTest::ExpectDescriptor(const KivRuntimeClass& descriptor, const char* name, KivClassKind kind,
                                     const char* base, const char* description) {
    EXPECT_EQ(descriptor.GetClassName(), name);
    EXPECT_EQ(descriptor.GetKind(), kind);
    // A class without a base stops here, before its base is dereferenced.
    ASSERT_NE(descriptor.GetBaseClass(), nullptr);
    EXPECT_EQ(descriptor.GetBaseClass()->GetClassName(), base);
    // Descriptions belong to their class: not inherited from the base.
    EXPECT_EQ(descriptor.GetDescription(), description);
}

} // namespace drivertest

// Stands outside the namespace, hence the qualified names; CreateTest is still reachable through
// drivertest because its unnamed namespace belongs to this same translation unit.
KIV_DEFINE_RUNTIME_CLASS(
    drivertest::TestTimeFun,
    (KivClassInfo{"TestTimeFun", KivClassKind::Creatable, &drivertest::CreateTest<drivertest::TestTimeFun>,
                  &drivertest::CreateTest<drivertest::TestTimeFun>, &KivRefObject::CreateReferenceObject,
                  &KivParamFun::GetRuntimeClass, "", false, false, false, nullptr}))
