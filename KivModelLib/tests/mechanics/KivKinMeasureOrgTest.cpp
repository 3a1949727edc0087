// Measure organisers and measure users in loaded models: the component tables, MeasureOrganizer
// and its refusals, approximate positions passed down, gathered values and Jacobian rows, merged
// force-at-point records, the update-engine order, and a test-only measure user inside a
// measure and over measure members.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinMeasureOrg.h"
#include "KivModelLib/mechanics/KivKinMeasureUsr.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinJacobianAssembly.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/KivStdModule.h"
#include "Kivlang/AKivUpdateEngine.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "core/AFlatPointerSet.h"
#include "core/ALibraryInit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace measuretest {

// A measure user that only follows its measures.
class TestMeasureUser : public KivKinMeasureUsr {
    KIV_RUNTIME_CLASS(TestMeasureUser)
    using KivKinMeasureUsr::KivKinMeasureUsr;
};

// A combined measure whose one component is the weighted sum w_i·c_i of all sub-measure
// components (w_i = i + 1), computed from gathered values: its Jacobian comes from the chain rule.
class TestSumMeasure : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(TestSumMeasure)
    using KivKinMeasureCombBase::KivKinMeasureCombBase;
    void EvaluateNDim() override { GetNDimMember().Data()[0] = 1; }
    void UpdatePos() override {
        KivKinMeasureCombBase::UpdatePos();
        m_posValues[0] = Sum(m_componentPos);
    }
    void UpdateVel() override {
        KivKinMeasureCombBase::UpdateVel();
        m_velValues[0] = Sum(m_componentVel) + 0.5; // a term that no sub-measure's velocity gives
    }

protected:
    void ConfigureHook() override {
        CollectSubMeasures();
        SetUpValues();
        m_posTarget = m_gatheredPos.data();
        m_velTarget = m_gatheredVel.data();
        m_accTarget = m_gatheredAcc.data();
        m_jacobianTarget = m_gatheredVel.data();
        BuildFrameMaps();
    }

private:
    template <typename P> static double Sum(const std::vector<P>& components) {
        double sum = 0.0;
        for (std::size_t i = 0; i < components.size(); ++i)
            sum += static_cast<double>(i + 1) * *components[i];
        return sum;
    }
};

template <typename T>
KivObject* CreateTest(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new T(owner, name, spec);
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

class MeasureTestLibrary final : public ALibraryInit {
public:
    void RegisterClasses() override {
        m_classes.push_back(TestMeasureUser::GetRuntimeClass());
        m_classes.push_back(TestSumMeasure::GetRuntimeClass());
    }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

} // namespace measuretest

KIV_DEFINE_RUNTIME_CLASS(measuretest::TestMeasureUser,
                         (KivClassInfo{"TestMeasureUser", KivClassKind::Creatable,
                                       &measuretest::CreateTest<measuretest::TestMeasureUser>,
                                       &measuretest::CreateTest<measuretest::TestMeasureUser>,
                                       &KivRefObject::CreateReferenceObject,
                                       &KivKinMeasureUsr::GetRuntimeClass, "", false, false, false, nullptr}))

KIV_DEFINE_RUNTIME_CLASS(
    measuretest::TestSumMeasure,
    (KivClassInfo{"TestSumMeasure", KivClassKind::Creatable,
                  &measuretest::CreateTest<measuretest::TestSumMeasure>,
                  &measuretest::CreateTest<measuretest::TestSumMeasure>, &KivRefObject::CreateReferenceObject,
                  &KivKinMeasureCombBase::GetRuntimeClass, "", false, false, false, nullptr}))

namespace measuretest {
namespace {

constexpr double kPi = 3.141592653589793;

const char* const kModel = R"(Main = {
  KivSeg S = { r0 = {1.0, 2.0, 3.0}; Axes0 = RotMat(0.3, z); Mass = 1.0; Jii = {1.0, 1.0, 1.0};
    KivRefNode N = { sRel = {0.2, 0.0, -0.1}; };
  };
  KivSeg T = { r0 = {-1.0, 0.5, 2.0}; Axes0 = RotMat(-0.6, x); Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };
  KivKinLinear Sph = { Type = SphericalCoord; KivRefFrame &F0 = Main.S.N; KivRefFrame &F1 = Main.T; };
  KivKinLinear LL = { Type = LineLineDistance; LineLineDistanceAxes = {{x, y}, {z, x}};
                      KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; };
  KivKinLinear One = { Type = LineLineDistance; KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; };
  KivKinLinear L = { KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; TestMeasureUser U = {}; };
  KivKinMeasureOrg Org = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.LL; MeasureOrganizer = {4, 0}; };
  KivKinMeasureOrg All = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.LL; };
  KivKinMeasureOrg Azimuth = { KivKinMeasure &A = Main.Sph; MeasureOrganizer = {1}; };
  KivKinMeasureOrg Outer = { KivKinMeasure &A = Main.Azimuth; };
  KivKinMeasureOrg Shared = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.L; };
  KivKinMeasureOrg Empty = {};
  TestMeasureUser Two = { KivKinMeasure &A = Main.One; KivKinMeasure &B = Main.L; };
  TestSumMeasure Sum = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.LL; };
};
)";

class KivKinMeasureOrgTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        std::vector<KivanoModule> modules = {
            KivlangModule(),
            KivStdModule(),
            KivGUIPluginModule(),
            KivModelLibModule(),
            {"MeasureTests", nullptr, [] { return std::unique_ptr<ALibraryInit>(new MeasureTestLibrary); },
             nullptr, nullptr, nullptr}};
        KivanoStartup(modules);
        app = std::make_unique<stdapptest::TestStdApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
        gMechUpdateStamp = 0;
        gMechUpdatePropagation = true;
    }
    void TearDown() override {
        gMechUpdateStamp = 0;
        gMechUpdatePropagation = true;
        MechAppTest::TearDown();
    }
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& text) {
        const std::filesystem::path file = folder / "model.kiv";
        filetest::WriteFile(file, text);
        return Load(file.string());
    }
    template <typename T> T* Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        EXPECT_NE(object, nullptr) << path;
        return object;
    }
    static std::vector<double> Pos(const KivKinMeasureBase& measure) {
        std::vector<double> pos(static_cast<std::size_t>(measure.GetDim()));
        measure.GetPos(pos.data());
        return pos;
    }
    static std::vector<double> Vel(const KivKinMeasureBase& measure) {
        std::vector<double> vel(static_cast<std::size_t>(measure.GetDim()));
        measure.GetVel(vel.data());
        return vel;
    }
    // Moves both segments and runs position and velocity passes on the objects.
    void Move(std::initializer_list<KivKinMeasureBase*> objects) {
        auto* s = Get<KivSeg>("S");
        auto* t = Get<KivSeg>("T");
        const double qs[7] = {0.4, 1.5, 2.5, std::cos(0.4), 0.1, std::sin(0.4), 0.0};
        const double qt[7] = {-1.5, 0.2, 2.6, std::cos(0.2), 0.0, 0.0, std::sin(0.2)};
        s->SetPosCoordinates(qs);
        t->SetPosCoordinates(qt);
        const double vs[6] = {0.1, -0.2, 0.3, 0.4, 0.1, -0.3};
        const double vt[6] = {-0.3, 0.2, 0.1, -0.2, 0.5, 0.2};
        s->SetVelCoordinates(vs);
        t->SetVelCoordinates(vt);
        ++gMechUpdateStamp;
        for (KivKinMeasureBase* object : objects)
            object->UpdatePos();
        ++gMechUpdateStamp;
        for (KivKinMeasureBase* object : objects)
            object->UpdateVel();
    }
    // Measures computed from frames (Sph, LL), organisers that gather rows (Org, All, Outer over
    // an organiser) and a combination by the chain rule through its velocity (Sum), by path.
    static constexpr const char* kEveryKind[] = {"Sph", "LL", "Org", "All", "Azimuth", "Outer", "Sum"};
    // The measures of every kind, in kEveryKind's order, moved to their first state.
    std::vector<KivKinMeasureBase*> MovedMeasuresOfEveryKind() {
        std::vector<KivKinMeasureBase*> measures;
        for (const char* path : kEveryKind)
            measures.push_back(Get<KivKinMeasureBase>(path));
        Move({measures[0], measures[1], measures[2], measures[3], measures[4], measures[5], measures[6]});
        return measures;
    }
};

TEST_F(KivKinMeasureOrgTest, OrganiserSelectsComponentsInTheGivenOrder) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* sph = Get<KivKinLinear>("Sph");
    auto* lineLine = Get<KivKinLinear>("LL");
    auto* org = Get<KivKinMeasureOrg>("Org");
    auto* all = Get<KivKinMeasureOrg>("All");
    ASSERT_EQ(org->GetDim(), 2);
    ASSERT_EQ(all->GetDim(), 5);
    EXPECT_EQ(Get<KivKinMeasureOrg>("Empty")->GetDim(), 0);
    EXPECT_EQ(org->GetSubMeasureCount(), 2);
    EXPECT_EQ(org->GetSubMeasure(1), lineLine);
    EXPECT_EQ(org->GetKinMeasure(0), lineLine);
    EXPECT_EQ(org->GetKinMeasure(1), sph);

    Move({sph, lineLine, org, all});
    const std::vector<double> s = Pos(*sph), l = Pos(*lineLine);
    EXPECT_EQ(Pos(*org), (std::vector<double>{l[1], s[0]}));
    EXPECT_EQ(Pos(*all), (std::vector<double>{s[0], s[1], s[2], l[0], l[1]}));
    EXPECT_EQ(Vel(*org), (std::vector<double>{Vel(*lineLine)[1], Vel(*sph)[0]}));
    // The forced computation of an organiser only gathers.
    const double before = Pos(*org)[0];
    const double qt[7] = {-3.0, 0.2, 2.6, 1.0, 0.0, 0.0, 0.0};
    Get<KivSeg>("T")->SetPosCoordinates(qt);
    org->ComputePos();
    EXPECT_EQ(Pos(*org)[0], before);
    sph->ComputePos();
    lineLine->ComputePos();
    org->ComputePos();
    EXPECT_EQ(Pos(*org)[0], Pos(*lineLine)[1]);

    // The frames of the sub-measures in order, each once.
    const std::vector<KivRefFrame*> frames = {Get<KivRefFrame>("S.N"), Get<KivRefFrame>("T"),
                                              Get<KivRefFrame>("S")};
    EXPECT_EQ(org->GetDepRefFrames(), frames);
    EXPECT_EQ(org->GetSegments().size(), 2u);
}

// An organiser copies up to six components through one line per kind and more through its
// component tables, and where each kind's components lie alike (sub-measures of one dimension)
// through the position's line for every kind: either way each kind's values are its selected
// components', in order.
TEST_F(KivKinMeasureOrgTest, OrganisersOfOneToSixAndOfNineComponentsGatherEveryKind) {
    std::string model = kModel;
    model.insert(
        model.rfind("};"),
        "  KivKinMeasureOrg Three = { KivKinMeasure &A = Main.L; };\n"
        "  KivKinMeasureOrg Four = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.One; };\n"
        "  KivKinMeasureOrg Six = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.LL;\n"
        "                           KivKinMeasure &C = Main.One; };\n"
        "  KivKinMeasureOrg Nine = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.LL;\n"
        "                            KivKinMeasure &C = Main.One; KivKinMeasure &D = Main.L; };\n"
        "  KivKinMeasureOrg FiveOfTwoAlike = { KivKinMeasure &A = Main.L; KivKinMeasure &B = Main.Sph;\n"
        "                                      MeasureOrganizer = {5, 0, 1, 2, 4}; };\n"
        "  KivKinMeasureOrg SixOfTwoAlike = { KivKinMeasure &A = Main.Sph; KivKinMeasure &B = Main.L; };\n");
    ASSERT_FALSE(LoadText(model).has_value()) << log.Text();
    // The selection (MeasureOrganizer) among the sub-measures' components in order, all when empty.
    const struct {
        const char* path;
        int dim;
        std::vector<const char*> subs;
        std::vector<std::size_t> selection;
    } cases[] = {{"Azimuth", 1, {"Sph"}, {1}},
                 {"Org", 2, {"Sph", "LL"}, {4, 0}},
                 {"Three", 3, {"L"}, {}},
                 {"Four", 4, {"Sph", "One"}, {}},
                 {"All", 5, {"Sph", "LL"}, {}},
                 {"Six", 6, {"Sph", "LL", "One"}, {}},
                 {"Nine", 9, {"Sph", "LL", "One", "L"}, {}},
                 {"FiveOfTwoAlike", 5, {"L", "Sph"}, {5, 0, 1, 2, 4}},
                 {"SixOfTwoAlike", 6, {"Sph", "L"}, {}}};
    const auto acc = [](const KivKinMeasureBase& measure) {
        std::vector<double> values(static_cast<std::size_t>(measure.GetDim()));
        measure.GetAcc(values.data());
        return values;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto* org = Get<KivKinMeasureOrg>(c.path);
        ASSERT_NE(org, nullptr);
        ASSERT_EQ(org->GetDim(), c.dim);
        std::vector<KivKinMeasureBase*> subs;
        for (const char* sub : c.subs)
            subs.push_back(Get<KivKinMeasureBase>(sub));
        Move({org});
        const double as[6] = {0.3, 0.1, -0.2, 0.2, -0.4, 0.1};
        const double at[6] = {-0.1, 0.5, 0.2, 0.3, 0.1, -0.2};
        Get<KivSeg>("S")->SetAccCoordinates(as);
        Get<KivSeg>("T")->SetAccCoordinates(at);
        ++gMechUpdateStamp;
        org->UpdateAcc();
        std::vector<double> pos, vel, accs;
        for (const KivKinMeasureBase* sub : subs) {
            for (const double v : Pos(*sub))
                pos.push_back(v);
            for (const double v : Vel(*sub))
                vel.push_back(v);
            for (const double v : acc(*sub))
                accs.push_back(v);
        }
        if (!c.selection.empty()) {
            std::vector<double> selected[3];
            for (const std::size_t k : c.selection) {
                selected[0].push_back(pos.at(k));
                selected[1].push_back(vel.at(k));
                selected[2].push_back(accs.at(k));
            }
            pos = selected[0];
            vel = selected[1];
            accs = selected[2];
        }
        ASSERT_EQ(pos.size(), static_cast<std::size_t>(c.dim));
        EXPECT_EQ(Pos(*org), pos);
        EXPECT_EQ(Vel(*org), vel);
        EXPECT_EQ(acc(*org), accs);
        // The values moved with the segments: nothing above compares zeros only.
        double size = 0.0;
        for (std::size_t i = 0; i < pos.size(); ++i)
            size += std::fabs(vel[i]) + std::fabs(accs[i]);
        EXPECT_GT(size, 0.0);
    }
}

TEST_F(KivKinMeasureOrgTest, JacobianRowsAreGatheredAfterTheSubMeasuresInEngineOrder) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* sph = Get<KivKinLinear>("Sph");
    auto* lineLine = Get<KivKinLinear>("LL");
    auto* org = Get<KivKinMeasureOrg>("Org");
    auto* all = Get<KivKinMeasureOrg>("All");
    Move({sph, lineLine, org, all});
    // Two measures built on the same sub-measures, as two constraints would be: each
    // sub-measure once, before both.
    AKivUpdateEngine engine;
    org->RegisterInUpdateEngine(engine, &KivKinMeasureBase::ComputeJacobians);
    all->RegisterInUpdateEngine(engine, &KivKinMeasureBase::ComputeJacobians);
    sph->RegisterInUpdateEngine(engine, &KivKinMeasureBase::ComputeJacobians);
    EXPECT_EQ(engine.GetCount(), 4u);
    engine.Run();
    // Org's frames: S.N, T, S. Row 0 is LL's component 1 (frames S, T), row 1 Sph's component 0
    // (frames S.N, T).
    const double* j = org->GetJacobians();
    const double* jl = lineLine->GetJacobians();
    const double* js = sph->GetJacobians();
    const auto row = [](const double* data, int frame, int dim, int k) {
        return data + (frame * dim + k) * 6;
    };
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(row(j, 0, 2, 0)[c], 0.0);                 // LL does not use S.N
        EXPECT_EQ(row(j, 1, 2, 0)[c], row(jl, 1, 2, 1)[c]); // T
        EXPECT_EQ(row(j, 2, 2, 0)[c], row(jl, 0, 2, 1)[c]); // S
        EXPECT_EQ(row(j, 0, 2, 1)[c], row(js, 0, 3, 0)[c]); // S.N
        EXPECT_EQ(row(j, 1, 2, 1)[c], row(js, 1, 3, 0)[c]); // T
        EXPECT_EQ(row(j, 2, 2, 1)[c], 0.0);                 // Sph does not use S
    }
    double norm = 0.0;
    for (int c = 0; c < 6; ++c)
        norm += std::fabs(row(j, 1, 2, 1)[c]);
    EXPECT_GT(norm, 0.0);
    // The segment blocks of the organiser sum the frame rows.
    org->ComputeSegmentJacobians();
    std::vector<double> block(12);
    org->GetSegmentJacobian(Get<KivSeg>("T"), block.data(), 6);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(block[static_cast<std::size_t>(6 + c)], row(js, 1, 3, 0)[c]);
}

TEST_F(KivKinMeasureOrgTest, AJacobianRefreshGivesEachKindOfMeasuresOwnComputation) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    const std::vector<KivKinMeasureBase*> measures = MovedMeasuresOfEveryKind();
    AKivUpdateEngine engine;
    for (KivKinMeasureBase* measure : measures)
        measure->RegisterInUpdateEngine(engine, &KivKinMeasureBase::RefreshJacobians);
    ++gMechPositionState;
    engine.Run();
    for (std::size_t m = 0; m < measures.size(); ++m) {
        SCOPED_TRACE(kEveryKind[m]);
        KivKinMeasureBase& measure = *measures[m];
        ASSERT_TRUE(measure.AreJacobiansCurrent());
        const std::size_t count =
            measure.GetDepRefFrames().size() * static_cast<std::size_t>(measure.GetDim()) * 6;
        ASSERT_GT(count, 0u);
        const std::vector<double> refreshed(measure.GetJacobians(), measure.GetJacobians() + count);
        // The class's own computation, called through its class table, gives the same numbers.
        measure.ComputeJacobians();
        const std::vector<double> computed(measure.GetJacobians(), measure.GetJacobians() + count);
        EXPECT_EQ(refreshed, computed);
        double norm = 0.0;
        for (const double value : computed)
            norm += std::fabs(value);
        EXPECT_GT(norm, 0.0);
    }
}

TEST_F(KivKinMeasureOrgTest, ASegmentRefreshEnteredTwiceRunsOnceAndGivesTheMeasuresOwnBlocks) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    const std::vector<KivKinMeasureBase*> measures = MovedMeasuresOfEveryKind();
    AKivUpdateEngine engine;
    for (KivKinMeasureBase* measure : measures)
        measure->RegisterInUpdateEngine(engine, &KivKinMeasureBase::RefreshJacobians);
    const std::size_t jacobianPairs = engine.GetCount();
    // As a study enters its constraints' refreshes: each measure's segment refresh after its
    // Jacobians'; entered again, it stays one pair.
    for (int twice = 0; twice < 2; ++twice)
        for (KivKinMeasureBase* measure : measures)
            measure->RegisterSegmentRefreshInUpdateEngine(engine);
    EXPECT_EQ(engine.GetCount(), jacobianPairs + measures.size());
    ++gMechPositionState;
    engine.Run();
    for (std::size_t m = 0; m < measures.size(); ++m) {
        SCOPED_TRACE(kEveryKind[m]);
        KivKinMeasureBase& measure = *measures[m];
        ASSERT_TRUE(measure.AreSegmentJacobiansCurrent());
        const int dim = measure.GetDim();
        const auto blocks = [&measure, dim] {
            std::vector<double> all;
            for (const KivSeg* segment : measure.GetSegments()) {
                std::vector<double> block(static_cast<std::size_t>(dim) * 6);
                measure.GetSegmentJacobian(segment, block.data(), 6);
                all.insert(all.end(), block.begin(), block.end());
            }
            return all;
        };
        const std::vector<double> refreshed = blocks();
        ASSERT_FALSE(refreshed.empty());
        // The measure's own computation of its blocks gives the same numbers, to the last bit.
        measure.ComputeSegmentJacobians();
        const std::vector<double> computed = blocks();
        ASSERT_EQ(refreshed.size(), computed.size());
        for (std::size_t i = 0; i < computed.size(); ++i)
            EXPECT_EQ(std::memcmp(&refreshed[i], &computed[i], sizeof(double)), 0) << i;
        double norm = 0.0;
        for (const double value : computed)
            norm += std::fabs(value);
        EXPECT_GT(norm, 0.0);
    }
}

TEST_F(KivKinMeasureOrgTest, AJacobianRefreshEnteredWithItsSegmentRefreshGivesWhatTheTwoEnteredApartGive) {
    // A study enters each constraint's Jacobian refresh with its segment refresh as one pair; the
    // run gives every measure the Jacobians and blocks of the two pairs entered apart, to the last
    // bit, in either order of entering: a measure entered first takes one pair instead of two, one
    // that an earlier measure gathers from keeps its segment refresh as a pair of its own.
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    const std::vector<KivKinMeasureBase*> every = MovedMeasuresOfEveryKind();
    const auto clearMarks = [](KivKinMeasureBase* measure, auto& self) -> void {
        if (measure == nullptr)
            return;
        measure->ClearEngineScheduled();
        for (int i = 0; i < measure->GetSubMeasureCount(); ++i)
            self(measure->GetSubMeasure(i), self);
    };
    // The numbers of the Jacobians and the blocks as bits, measure after measure.
    const auto numbers = [](const std::vector<KivKinMeasureBase*>& measures) {
        std::vector<std::uint64_t> bits;
        for (const KivKinMeasureBase* measure : measures) {
            EXPECT_TRUE(measure->AreJacobiansCurrent());
            EXPECT_TRUE(measure->AreSegmentJacobiansCurrent());
            const std::size_t count =
                measure->GetDepRefFrames().size() * static_cast<std::size_t>(measure->GetDim()) * 6;
            for (std::size_t i = 0; i < count; ++i)
                bits.push_back(std::bit_cast<std::uint64_t>(measure->GetJacobians()[i]));
            for (const KivSeg* segment : measure->GetSegments()) {
                std::vector<double> block(static_cast<std::size_t>(measure->GetDim()) * 6);
                measure->GetSegmentJacobian(segment, block.data(), 6);
                for (const double value : block)
                    bits.push_back(std::bit_cast<std::uint64_t>(value));
            }
        }
        return bits;
    };
    // Org gathers Sph and LL, and Outer gathers Org. Entered with the marks cleared once, a measure
    // that one entered before gathers from keeps its Jacobian refresh where that one entered it and
    // its segment refresh as a pair of its own. As a study enters them (the marks cleared before
    // each), the measures that others gather from enter the two refreshes apart, in either order.
    struct Case {
        const char* label;
        bool reversed;
        bool asStudy;
        std::size_t pairsSaved;
    };
    const Case cases[] = {{"gathered measures first", false, false, 7},
                          {"gathering measures first", true, false, 4},
                          {"as a study, gathered measures first", false, true, 4},
                          {"as a study, gathering measures first", true, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<KivKinMeasureBase*> measures = every;
        if (c.reversed)
            std::reverse(measures.begin(), measures.end());
        AKivUpdateEngine apart, together;
        for (KivKinMeasureBase* measure : measures) {
            clearMarks(measure, clearMarks);
            measure->RegisterInUpdateEngine(apart, &KivKinMeasureBase::RefreshJacobians);
            measure->MakeSegmentBlocks();
            measure->RegisterSegmentRefreshInUpdateEngine(apart);
        }
        AFlatPointerSet<KivKinMeasureBase> gathered;
        for (const KivKinMeasureBase* measure : measures)
            measure->CollectGatheredMeasures(gathered);
        for (KivKinMeasureBase* measure : measures)
            clearMarks(measure, clearMarks);
        for (KivKinMeasureBase* measure : measures) {
            if (!c.asStudy) {
                measure->RegisterWithSegmentRefreshInUpdateEngine(together);
                continue;
            }
            clearMarks(measure, clearMarks);
            if (!gathered.Contains(measure)) {
                measure->RegisterWithSegmentRefreshInUpdateEngine(together);
                continue;
            }
            measure->RegisterInUpdateEngine(together, &KivKinMeasureBase::RefreshJacobians);
            measure->RegisterSegmentRefreshInUpdateEngine(together);
        }
        EXPECT_EQ(together.GetCount(), apart.GetCount() - c.pairsSaved);
        ++gMechPositionState;
        apart.Run();
        const std::vector<std::uint64_t> fromApart = numbers(measures);
        ++gMechPositionState;
        together.Run();
        const std::vector<std::uint64_t> fromTogether = numbers(measures);
        ASSERT_FALSE(fromApart.empty());
        EXPECT_EQ(fromTogether, fromApart);
    }
}

TEST_F(KivKinMeasureOrgTest, ApproximatePositionsTravelDownNestedOrganisers) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* sph = Get<KivKinLinear>("Sph");
    auto* outer = Get<KivKinMeasureOrg>("Outer");
    const std::vector<double> stored = sph->GetApproxPos();
    outer->SetApproxPos(2 * kPi + 0.7, 0);
    EXPECT_EQ(sph->GetApproxPos()[1], 2 * kPi + 0.7);
    EXPECT_EQ(sph->GetApproxPos()[0], stored[0]);
    EXPECT_EQ(sph->GetApproxPos()[2], stored[2]);
    Move({sph, outer});
    EXPECT_GT(Pos(*sph)[1], kPi);
    EXPECT_EQ(Pos(*outer)[0], Pos(*sph)[1]);
}

TEST_F(KivKinMeasureOrgTest, SharedFrameGivesOneMergedForceRecord) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* sph = Get<KivKinLinear>("Sph");
    auto* l = Get<KivKinLinear>("L");
    auto* shared = Get<KivKinMeasureOrg>("Shared");
    auto* t = Get<KivSeg>("T");
    Move({sph, l, shared});
    AForceAtPointList records;
    shared->CollectForceAtPointEntries(records, t);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->frame, t);
    EXPECT_EQ(records[0]->nDim, 6);
    // Against the organiser's velocity response to T's velocity, through its sub-measures.
    const double delta = 0.5;
    for (const bool angular : {false, true}) {
        double* velocity = const_cast<double*>(angular ? t->GetOmega() : t->GetVelocity());
        for (int j = 0; j < 3; ++j) {
            std::vector<double> response[2];
            const double saved = velocity[j];
            for (int side = 0; side < 2; ++side) {
                velocity[j] = saved + (side == 0 ? delta : -delta);
                sph->ComputeVel();
                l->ComputeVel();
                shared->ComputeVel();
                response[side] = Vel(*shared);
            }
            velocity[j] = saved;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(
                    (angular ? records[0]->angular : records[0]->linear)[static_cast<std::size_t>(k * 3 + j)],
                    (response[0][static_cast<std::size_t>(k)] - response[1][static_cast<std::size_t>(k)]) /
                        (2 * delta),
                    1e-12);
        }
    }
}

TEST_F(KivKinMeasureOrgTest, MeasureUsersFollowTheirMeasures) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* l = Get<KivKinLinear>("L");
    auto* one = Get<KivKinLinear>("One");
    auto* u = Get<TestMeasureUser>("L.U");
    auto* two = Get<TestMeasureUser>("Two");
    ASSERT_EQ(u->GetDim(), 3);
    EXPECT_EQ(u->GetOwnerMeasure(), l);
    ASSERT_EQ(two->GetDim(), 4);
    EXPECT_EQ(two->GetOwnerMeasure(), nullptr);
    EXPECT_EQ(two->GetSubMeasureCount(), 2);

    // Updating the user alone updates its owner first.
    auto* s = Get<KivSeg>("S");
    const double qs[7] = {0.4, 1.5, 2.5, 1.0, 0.0, 0.0, 0.0};
    s->SetPosCoordinates(qs);
    ++gMechUpdateStamp;
    u->UpdatePos();
    EXPECT_NEAR(Pos(*l)[0], -1.0 - 0.4, 1e-15);
    EXPECT_EQ(Pos(*u), Pos(*l));
    // Updating the owner refreshes the user on its behalf, with the owner's new values.
    const double qs2[7] = {0.9, 1.5, 2.5, 1.0, 0.0, 0.0, 0.0};
    s->SetPosCoordinates(qs2);
    ++gMechUpdateStamp;
    l->UpdatePos();
    EXPECT_NEAR(Pos(*l)[0], -1.0 - 0.9, 1e-15);
    EXPECT_EQ(Pos(*u), Pos(*l));

    // Members of dimensions 1 and 3: four components in member order; the frames once each.
    ++gMechUpdateStamp;
    two->UpdatePos();
    const std::vector<double> p1 = Pos(*one), p3 = Pos(*l);
    EXPECT_EQ(Pos(*two), (std::vector<double>{p1[0], p3[0], p3[1], p3[2]}));
    EXPECT_EQ(two->GetDepRefFrames().size(), 2u);
    // Its Jacobian rows are the measures' rows.
    one->ComputeJacobians();
    l->ComputeJacobians();
    two->ComputeJacobians();
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(two->GetJacobians()[c], one->GetJacobians()[c]);
        EXPECT_EQ(two->GetJacobians()[6 + c], l->GetJacobians()[c]);
    }
}

TEST_F(KivKinMeasureOrgTest, LoadTimeRefusals) {
    const std::string frames =
        "  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
        "  KivSeg T = { r0 = {1.0, 0.0, 0.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
        "  KivKinLinear L3 = { KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; };\n"
        "  KivKinLinear L2 = { Type = LineLineDistance; LineLineDistanceAxes = {{x, y}, {y, z}};"
        " KivRefFrame &F0 = Main.S; KivRefFrame &F1 = Main.T; };\n";
    struct Case {
        const char* object;
        const char* text;
    };
    const Case cases[] = {
        {"KivKinMeasureOrg O = { KivKinMeasure &A = Main.L3; KivKinMeasure &B = Main.L2; MeasureOrganizer = "
         "{5}; };",
         "Wrong values in 'MeasureOrganizer"},
        {"KivKinMeasureOrg O = { KivKinMeasure &A = Main.L3; KivKinMeasure &B = Main.L2; MeasureOrganizer = "
         "{0, -1}; };",
         "Wrong values in 'MeasureOrganizer"},
        {"KivKinMeasureOrg O = { KivKinMeasure &A = Main.L3; KinMeasureIndexArr = {0}; };",
         "'KinMeasureIndexArr' cannot be initialized without 'KinMeasureArr' also being set"},
        {"TestMeasureUser U = { KivKinMeasure &A = Main.L3; KinMeasureIndexArr = {0}; };",
         "'KinMeasureIndexArr' cannot be initialized without 'KinMeasureArr' also being set"},
        {"TestMeasureUser U = {};",
         "Either the owner or one or more of the members must be kinematic measures for proper definition of "
         "this object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        const std::optional<AUsrIO::AStdUsrMsg> failure =
            LoadText("Main = {\n" + frames + "  " + c.object + "\n};\n");
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->GetKind(), AUsrIO::FatalError);
        EXPECT_NE(failure->ToString().find(c.text), std::string::npos) << failure->ToString();
        Close();
    }
}

TEST_F(KivKinMeasureOrgTest, CombinedMeasureJacobianFollowsTheChainRule) {
    ASSERT_FALSE(LoadText(kModel).has_value()) << log.Text();
    auto* sph = Get<KivKinLinear>("Sph");
    auto* lineLine = Get<KivKinLinear>("LL");
    auto* sum = Get<KivKinMeasureCombBase>("Sum");
    ASSERT_EQ(sum->GetDim(), 1);
    Move({sph, lineLine, sum});
    const double velocity = Vel(*sum)[0];
    sph->ComputeJacobians();
    lineLine->ComputeJacobians();
    sum->ComputeJacobians();
    // The velocity is restored, and each frame row is the weighted sum of the sub-measures' rows
    // (Sph: weights 1, 2, 3; LL: 4, 5); the constant term stays out.
    EXPECT_EQ(Vel(*sum)[0], velocity);
    for (std::size_t f = 0; f < sum->GetDepRefFrames().size(); ++f) {
        const KivRefFrame* frame = sum->GetDepRefFrames()[f];
        for (int c = 0; c < 6; ++c) {
            double expected = 0.0;
            const int vs = sph->GetDepRefFrameIndex(frame), vl = lineLine->GetDepRefFrameIndex(frame);
            for (int k = 0; k < 3 && vs >= 0; ++k)
                expected += (k + 1) * sph->GetJacobians()[(vs * 3 + k) * 6 + c];
            for (int k = 0; k < 2 && vl >= 0; ++k)
                expected += (k + 4) * lineLine->GetJacobians()[(vl * 2 + k) * 6 + c];
            EXPECT_NEAR(sum->GetJacobians()[f * 6 + static_cast<std::size_t>(c)], expected, 1e-12)
                << "frame " << f << " column " << c;
        }
    }
}

// Two segments, an orientation and a linear measure between a node of one and the other, an
// organiser of both and one of that organiser: the objects the Jacobian column tests begin with.
constexpr const char* kTwoSegmentsTwoMeasuresOrganised =
    R"(  KivSeg S = { r0 = {1.0, 2.0, 3.0}; Axes0 = RotMat(0.3, z); Mass = 1.0; Jii = {1.0, 1.0, 1.0};
    KivRefNode N = { sRel = {0.2, 0.0, -0.1}; };
  };
  KivSeg T = { r0 = {-1.0, 0.5, 2.0}; Axes0 = RotMat(-0.6, x); Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };
  KivKinRotational Rot = { Type = RotVector; KivRefFrame &F0 = Main.S.N; KivRefFrame &F1 = Main.T; };
  KivKinLinear Lin = { KivRefFrame &F0 = Main.S.N; KivRefFrame &F1 = Main.T; };
  KivKinMeasureOrg Mixed = { KivKinMeasure &A = Main.Rot; KivKinMeasure &B = Main.Lin; MeasureOrganizer = {4, 0}; };
  KivKinMeasureOrg Outer = { KivKinMeasure &A = Main.Mixed; MeasureOrganizer = {1}; };
)";

// Which Jacobian columns each kind of measure declares possibly nonzero, over both segments it
// reads: an orientation's are the angular ones, a measure that gathers rows has those of the rows
// it gathers, one that takes the chain rule the union of its components', and a kind that cannot
// tell (here the linear measure) has all six.
TEST_F(KivKinMeasureOrgTest, JacobianColumnsFollowTheMeasureKinds) {
    const std::string model = "Main = {\n" + std::string(kTwoSegmentsTwoMeasuresOrganised) + R"(
  KivKinMeasureLinComb RotSum = { OutDim = 1; Coef = {{1, 0, 2}}; KivKinMeasure &A = Main.Rot; };
  KivKinMeasureLinComb Both = { OutDim = 1; Coef = {{1, 0, 0, 0, 0, 1}}; KivKinMeasure &A = Main.Rot;
    KivKinMeasure &B = Main.Lin; };
  TestSumMeasure RotOnly = { KivKinMeasure &A = Main.Rot; };
  KivKinMeasureNormComb RotNorm = { KivKinMeasure &M = Main.Rot; };
  KivKinMeasureNormComb LinNorm = { KivKinMeasure &M = Main.Lin; };
  KivKinCoM Centre = { KivSeg &A = Main.S; KivSeg &B = Main.T; };
  KivKinEqSimpleDriver D = { KivKinMeasure &M = Main.Outer; DriverPos = {0.1}; DriverVel = {0.0}; };
  KivRevoluteJoint J = { Axis = z; KivRefFrame &F0 = Main.S.N; KivRefFrame &F1 = Main.T; };
};
)";
    ASSERT_FALSE(LoadText(model).has_value()) << log.Text();
    constexpr unsigned kA = KivKinJacobianAssembly::kAngularColumns;
    constexpr unsigned kF = KivKinJacobianAssembly::kAllColumns;
    const struct {
        const char* path;
        std::vector<unsigned> rows; // the columns of each row, the same for both segments
    } cases[] = {
        {"Rot", {kA, kA, kA}},
        {"Lin", {kF, kF, kF}},
        {"Mixed", {kF, kA}},
        {"Outer", {kA}},
        {"RotSum", {kA}},
        {"Both", {kF}},
        {"RotOnly", {kA}},
        {"RotNorm", {kA}},
        {"LinNorm", {kF}},
        {"Centre", {kF, kF, kF}},
        {"D", {kA}},
        {"J", {kA}},
        {"J.Constraints", {kF, kF, kF, kA, kA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto* measure = Get<KivKinMeasureBase>(c.path);
        ASSERT_NE(measure, nullptr);
        ASSERT_EQ(measure->GetDim(), static_cast<int>(c.rows.size()));
        ASSERT_EQ(measure->GetSegments().size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t k = 0; k < c.rows.size(); ++k)
                EXPECT_EQ(KivKinJacobianAssembly::GetSegmentColumns(*measure, i, static_cast<int>(k)),
                          c.rows[k])
                    << "segment " << i << " row " << k;
    }
    // Frame rows: the orientation's of both its frames angular, the linear measure's full.
    auto* rot = Get<KivKinMeasureBase>("Rot");
    auto* lin = Get<KivKinMeasureBase>("Lin");
    for (std::size_t f = 0; f < 2; ++f) {
        EXPECT_EQ(KivKinJacobianAssembly::GetFrameColumns(*rot, f, 0), kA);
        EXPECT_EQ(KivKinJacobianAssembly::GetFrameColumns(*lin, f, 0), kF);
    }
}

// The velocity Jacobian structure a study lays out gives each constraint row, on each of the
// study's segments the constraint reads, the columns its measure declares for that row of that
// segment's block (GetSegmentColumns), and none on the others.
TEST_F(KivKinMeasureOrgTest, StudyJacobianStructureHoldsTheDeclaredColumns) {
    const std::string objects = "\n" + std::string(kTwoSegmentsTwoMeasuresOrganised) + R"(
  KivKinMeasureLinComb Both = { OutDim = 1; Coef = {{1, 0, 0, 0, 0, 1}}; KivKinMeasure &A = Main.Rot;
    KivKinMeasure &B = Main.Lin; };
  KivKinCoM Centre = { KivSeg &A = Main.S; KivSeg &B = Main.T; };
  KivRevoluteJoint J = { Axis = z; KivRefFrame &F0 = Main.S.N; KivRefFrame &F1 = Main.T; };
)";
    const struct {
        const char* name;
        const char* constraints; // the study's constraints beside the segments
    } cases[] = {
        {"joint", "KivRevoluteJoint &J = Main.J;"},
        {"gathered rows", "KivKinEqSimpleDriver D = { KivKinMeasure &M = Main.Outer; DriverPos = {0.1}; "
                          "DriverVel = {0.0}; }; KivRevoluteJoint &J = Main.J;"},
        {"orientation and position",
         "KivKinEqSimpleDriver R = { KivKinMeasure &M = Main.Mixed; DriverPos = {0.1, 0.2}; "
         "DriverVel = {0.0, 0.0}; }; KivKinEqSimpleDriver L = { KivKinMeasure &M = Main.Lin; "
         "DriverPos = {0.1, 0.2, 0.3}; DriverVel = {0.0, 0.0, 0.0}; };"},
        {"combinations", "KivKinEqSimpleDriver B = { KivKinMeasure &M = Main.Both; DriverPos = {0.1}; "
                         "DriverVel = {0.0}; }; KivKinEqSimpleDriver C = { KivKinMeasure &M = Main.Centre; "
                         "DriverPos = {0.1, 0.2, 0.3}; DriverVel = {0.0, 0.0, 0.0}; };"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = "Main = {" + objects +
                                  "  KivMechStudyBase Study = { KivSeg &S = Main.S; KivSeg &T = Main.T; " +
                                  c.constraints + " };\n};\n";
        ASSERT_FALSE(LoadText(model.c_str()).has_value()) << log.Text();
        auto* study = Get<KivMechStudyBase>("Study");
        ASSERT_NE(study, nullptr);
        const KivKinJacobianAssembly& jacobians = study->GetKinJacobians();
        const std::vector<int>& starts = jacobians.GetVelRowStarts();
        const std::vector<int>& columns = jacobians.GetVelColumns();
        std::size_t row = 0;
        std::size_t checkedBlocks = 0;
        for (KivKinEq* constraint : study->GetKinConstraints()) {
            ASSERT_NE(constraint, nullptr);
            const std::vector<KivSeg*>& segments = constraint->GetSegments();
            for (int i = 0; i < constraint->GetDim(); ++i, ++row) {
                ASSERT_LT(row + 1, starts.size());
                // The row's columns, as bits per study segment.
                std::vector<unsigned> found(2, 0u);
                for (int k = starts[row]; k < starts[row + 1]; ++k)
                    found[static_cast<std::size_t>(columns[k] / 6)] |= 1u << (columns[k] % 6);
                for (std::size_t s = 0; s < 2; ++s) {
                    const KivSeg* segment = s == 0 ? Get<KivSeg>("S") : Get<KivSeg>("T");
                    const auto local = std::find(segments.begin(), segments.end(), segment);
                    unsigned expected = 0;
                    if (local != segments.end()) {
                        const auto block = static_cast<std::size_t>(local - segments.begin());
                        const std::vector<int> nonZero = constraint->GetNonZeroSegmentRows(block);
                        if (!constraint->HasRowsZeroAtEveryState() ||
                            std::find(nonZero.begin(), nonZero.end(), i) != nonZero.end())
                            expected = KivKinJacobianAssembly::GetSegmentColumns(*constraint, block, i);
                        ++checkedBlocks;
                    }
                    EXPECT_EQ(found[s], expected)
                        << constraint->GetName().GetView() << " row " << i << " segment " << s;
                }
            }
        }
        EXPECT_EQ(row + 1, starts.size());
        EXPECT_GT(checkedBlocks, 0u);
        Close();
    }
}

// A study that checks the structure stops on a measure whose segment block holds a number where
// its kind makes a zero, naming the measure and the segment: the block of the hinge's orientation
// row is given a linear entry behind the measure's back (the reuse of current Jacobians keeps it).
TEST_F(KivKinMeasureOrgTest, StructureCheckStopsOnANumberWhereTheKindMakesAZero) {
    struct CheckOn {
        bool was = KivKinJacobianAssembly::IsStructureCheckOn();
        CheckOn() { KivKinJacobianAssembly::SetStructureCheck(true); }
        ~CheckOn() { KivKinJacobianAssembly::SetStructureCheck(was); }
    } checkOn;
    const KivMechJacobianReuse reuse(true);
    const char* const model = R"(Main = {
  KivFixedRefFrame Ground = { KivRefNode P = { sRel = {0.0, 1.0, 0.0}; }; };
  KivSeg Rod = { r0 = {0.0, 0.5, 0.0}; Mass = 1.0; Jii = {0.1, 0.1, 0.1};
    KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; };
  };
  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &F0 = Main.Ground.P; KivRefFrame &F1 = Main.Rod.Top; };
  KivMechStudyBase Study = { KivSeg &Rod = Main.Rod; KivRevoluteJoint &Hinge = Main.Hinge; };
};
)";
    for (const bool velocity : {true, false}) {
        SCOPED_TRACE(velocity ? "velocity" : "position");
        ASSERT_FALSE(LoadText(model).has_value()) << log.Text();
        auto* study = Get<KivMechStudyBase>("Study");
        auto* constraints = Get<KivKinMeasureBase>("Hinge.Constraints");
        ASSERT_NE(study, nullptr);
        ASSERT_NE(constraints, nullptr);
        ASSERT_EQ(constraints->GetDim(), 5);
        const KivKinJacobianAssembly& jacobians = study->GetKinJacobians();
        std::vector<double> values(velocity ? jacobians.GetVelColumns().size()
                                            : jacobians.GetPosColumns().size());
        const auto assemble = [&]() -> std::string {
            try {
                if (velocity)
                    study->GetVelJacobianValues(values.data());
                else
                    study->GetPosJacobianValues(values.data());
            } catch (const AUsrIO::AStdUsrMsg& message) {
                return message.ToString();
            }
            return "";
        };
        // The measures' own numbers pass; row 3 (an orientation row) then holds 0.25 in column 1.
        EXPECT_EQ(assemble(), "");
        ASSERT_EQ(KivKinJacobianAssembly::GetSegmentColumns(*constraints, 0, 3),
                  KivKinJacobianAssembly::kAngularColumns);
        const_cast<double*>(constraints->GetSegmentJacobianBlock(0))[3 * 6 + 1] = 0.25;
        const std::string stopped = assemble();
        EXPECT_NE(stopped.find("makes always zero"), std::string::npos) << stopped;
        EXPECT_NE(stopped.find("Hinge.Constraints"), std::string::npos) << stopped;
        EXPECT_NE(stopped.find("column 1 of row 3"), std::string::npos) << stopped;
        EXPECT_NE(stopped.find("Main.Rod"), std::string::npos) << stopped;
        Close();
    }
}

} // namespace
} // namespace measuretest
