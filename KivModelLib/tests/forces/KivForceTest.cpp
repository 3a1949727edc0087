// Generalised forces along measures: what they apply and report, the resultant force and moment
// per frame (Jᵀ·Fout), their power, their drawing's default visibility and the size check of F.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

class KivForceTest : public mechtest::MechAppTest {
protected:
    KivForce* Force(const char* path) { return dynamic_cast<KivForce*>(Find(path)); }
    // One step of a study for the force: positions, velocities, Jacobians, the force stage and
    // the output stage.
    void Step(KivForceBase& force) {
        force.ClearUpdateStamps();
        ++gMechUpdateStamp;
        force.UpdatePos();
        ++gMechUpdateStamp;
        force.UpdateVel();
        // The measures first, as the study's update engine orders them.
        for (int i = 0; i < force.GetSubMeasureCount(); ++i)
            force.GetSubMeasure(i)->ComputeJacobians();
        force.ComputeJacobians();
        force.UpdateForce();
        force.CountOutputUpdate();
        force.FrameForces();
    }
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& body) {
        const std::filesystem::path file = folder / "force.kiv";
        filetest::WriteFile(file, "Main = {\n  KivSeg S = { Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                                  "  KivKinLinear L = { KivRefFrame &F = Main.S; };\n" +
                                      body + "};\n");
        return Load(file.string());
    }
    static std::vector<double> Elements(const KivFloat& value) {
        const double* data = value.Data().DoubleElements();
        return std::vector<double>(data, data + value.Data().GetCount());
    }
    // "F" and "M" of RefFrameOutput as the plain sums give them, bit for bit: for frame j and
    // component k, the sum over the coordinates l in order, from +0.0, of Fout[l] times element k
    // (force) or 3 + k (moment) of row j · nDim + l of the Jacobians.
    static void ExpectPlainFrameSums(const KivForceBase& force) {
        const int n = force.GetDim();
        const auto frames = static_cast<int>(force.GetDepRefFrames().size());
        ASSERT_EQ(force.GetFout().Data().GetCount(), n);
        ASSERT_EQ(force.GetFrameForces().Data().GetCount(), frames * 3);
        ASSERT_EQ(force.GetFrameMoments().Data().GetCount(), frames * 3);
        const double* j = force.GetJacobians();
        const double* f = force.GetFout().Data().DoubleElements();
        ASSERT_NE(j, nullptr);
        ASSERT_NE(f, nullptr);
        std::vector<double> expectedF, expectedM;
        mechtest::PlainFrameSums(f, j, n, frames, expectedF, expectedM);
        for (int i = 0; i < frames * 3; ++i) {
            EXPECT_EQ(force.GetFrameForces().Data()[i], expectedF[static_cast<std::size_t>(i)])
                << "frame " << i / 3 << " k " << i % 3;
            EXPECT_EQ(force.GetFrameMoments().Data()[i], expectedM[static_cast<std::size_t>(i)])
                << "frame " << i / 3 << " k " << i % 3;
        }
    }
    // The power as the plain sum gives it: Fout[i] · Vel[i] summed in order from +0.0.
    static double PlainPower(const KivForceBase& force) {
        const int n = force.GetDim();
        std::vector<double> vel(static_cast<std::size_t>(n));
        force.GetVel(vel.data());
        double power = 0.0;
        for (int i = 0; i < n; ++i)
            power += force.GetFout().Data()[i] * vel[static_cast<std::size_t>(i)];
        return power;
    }
    // Sets the model's "F" of `force` to `values` (as many as it holds).
    static void SetF(KivForce& force, const std::vector<double>& values) {
        for (int k = 0; k < force.GetF().Data().GetCount() && k < static_cast<int>(values.size()); ++k)
            force.GetF().Data()[k] = values[static_cast<std::size_t>(k)];
    }

    // Room lent to the values' elements by the tests: it outlives the model.
    std::vector<std::vector<double>> rooms;
};

} // namespace

TEST_F(KivForceTest, ClassesAreRegisteredByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivForce"), nullptr);
    for (const char* name : {"KivForceBase", "KivAppliedForce"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(registry.FindAbstract(name), nullptr);
        EXPECT_EQ(registry.FindCreatable(name), nullptr);
    }
}

TEST_F(KivForceTest, AppliedForcesReportTheirInputAndItsResultantsPerFrame) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    struct Row {
        const char* force;
        std::vector<double> f;
    };
    const Row rows[] = {{"Push", {1.0, 2.0, 3.0}}, {"Pull", {4.0, -1.0, 0.5}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.force);
        KivForce* force = Force(row.force);
        ASSERT_NE(force, nullptr);
        ASSERT_EQ(force->GetDim(), 3);
        Step(*force);
        EXPECT_EQ(Elements(force->GetFin()), row.f);
        EXPECT_EQ(Elements(force->GetFout()), row.f);

        // F and M of RefFrameOutput: Jᵀ·Fout, frame by frame, each component summed over the
        // coordinates in order from the first, so the same sum here gives the same number.
        const int n = force->GetDim();
        const int frames = static_cast<int>(force->GetDepRefFrames().size());
        ASSERT_GT(frames, 0);
        ASSERT_EQ(force->GetFrameForces().Data().GetCount(), frames * 3);
        const double* j = force->GetJacobians();
        ASSERT_NE(j, nullptr);
        for (int frame = 0; frame < frames; ++frame)
            for (int k = 0; k < 3; ++k) {
                double fk = 0.0, mk = 0.0;
                for (int l = 0; l < n; ++l) {
                    fk += row.f[static_cast<std::size_t>(l)] * j[(frame * n + l) * 6 + k];
                    mk += row.f[static_cast<std::size_t>(l)] * j[(frame * n + l) * 6 + 3 + k];
                }
                EXPECT_EQ(force->GetFrameForces().Data()[frame * 3 + k], fk);
                EXPECT_EQ(force->GetFrameMoments().Data()[frame * 3 + k], mk);
            }

        // The power: Fout · Vel.
        std::vector<double> vel(3);
        force->GetVel(vel.data());
        EXPECT_NEAR(force->MechanicalPower(), row.f[0] * vel[0] + row.f[1] * vel[1] + row.f[2] * vel[2],
                    1e-12);
        EXPECT_EQ(force->GetPmech(), force->MechanicalPower());
    }

    // A force on a frame's global position acts on that frame as given, with no moment.
    KivForce* push = Force("Push");
    EXPECT_EQ(push->GetDepRefFrames().size(), 1u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(push->GetFrameForces().Data()[k], k + 1.0, 1e-12);
        EXPECT_NEAR(push->GetFrameMoments().Data()[k], 0.0, 1e-12);
    }
    // At123 moves with (0.5, -1, 2): power 0.5 - 2 + 6.
    EXPECT_NEAR(push->MechanicalPower(), 4.5, 1e-12);

    // Between two frames, in the axes of the first (turned 90° about z): the second frame gets
    // the force turned into global axes, the first the opposite.
    KivForce* pull = Force("Pull");
    ASSERT_EQ(pull->GetDepRefFrames().size(), 2u);
    const int second = pull->GetDepRefFrameIndex(dynamic_cast<KivRefFrame*>(Find("AboveTurned")));
    ASSERT_GE(second, 0);
    const std::array<double, 3> turned = {1.0, 4.0, 0.5};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pull->GetFrameForces().Data()[second * 3 + k], turned[static_cast<std::size_t>(k)],
                    1e-12);
        EXPECT_NEAR(pull->GetFrameForces().Data()[k] + pull->GetFrameForces().Data()[3 + k], 0.0, 1e-12);
    }
}

TEST_F(KivForceTest, ResetsClearInputAndOutputAndTheDrawingStaysHidden) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    KivForce* push = Force("Push");
    ASSERT_NE(push, nullptr);
    Step(*push);
    push->ResetForMoment(EvalMoment::ForceVar);
    EXPECT_EQ(Elements(push->GetFin()), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(Elements(push->GetFout()), (std::vector<double>{1.0, 2.0, 3.0}));
    push->ResetForMoment(EvalMoment::OutputVar);
    EXPECT_EQ(Elements(push->GetFout()), (std::vector<double>{0.0, 0.0, 0.0}));
    // F is the model's: kept.
    push->ResetForMoment(EvalMoment::VelVar);
    EXPECT_EQ(Elements(push->GetF()), (std::vector<double>{1.0, 2.0, 3.0}));

    // Default visibility is off for forces unless the system settings turn it on.
    EXPECT_FALSE(push->GetViewForce().GetVisible().IsOn());
    EXPECT_TRUE(push->GetViewForce().IsBuiltIn());
    EXPECT_EQ(push->GetFin().GetMemberSpec().GetAccess(), AccessLevel::Detailed);
    EXPECT_EQ(push->GetFout().GetMemberSpec().GetEvalMoment(), EvalMoment::OutputVar);
}

TEST_F(KivForceTest, AForceOfTheWrongSizeStopsTheLoad) {
    const auto stopped = Load(CopyFixture("force_wrong_size.kiv"));
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE((stopped->ToString() + log.Text())
                  .find("Size of F does not match the number of force components in this KivForce objects"),
              std::string::npos)
        << stopped->ToString();
    // The sizes go to the log first: F's, three blanks, the force's.
    EXPECT_NE(log.Text().find("2   3"), std::string::npos) << log.Text();
}

TEST_F(KivForceTest, ForcesAndMomentsOnAFrameInGlobalAndLocalComponents) {
    ASSERT_FALSE(Load(CopyFixture("forces3d.kiv")).has_value()) << log.Text();
    struct Row {
        const char* name;
        bool moment;
        bool local;
        std::vector<double> fin;
    };
    // Turned's axes: local x is global y, local y is global -x.
    const Row rows[] = {
        {"LocalX", false, true, {0.0, 10.0, 0.0}},      {"LocalZ", false, true, {0.0, 0.0, 10.0}},
        {"Global", false, false, {1.0, -2.0, 3.0}},     {"TorqueLocal", true, true, {0.0, 5.0, 1.0}},
        {"TorqueGlobal", true, false, {0.0, 4.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* force = dynamic_cast<KivVectorForce3D*>(Find(row.name));
        ASSERT_NE(force, nullptr);
        EXPECT_EQ(force->GetDim(), 3);
        EXPECT_EQ(force->UsesLocalComponents(), row.local);
        Step(*force);
        const std::vector<double> fin = Elements(force->GetFin());
        ASSERT_EQ(fin.size(), 3u);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(fin[static_cast<std::size_t>(k)], row.fin[static_cast<std::size_t>(k)], 1e-12);
        EXPECT_EQ(Elements(force->GetFout()), fin);
        // A force acts on its frame as given, a moment as a pure moment.
        ASSERT_EQ(force->GetDepRefFrames().size(), 1u);
        for (int k = 0; k < 3; ++k) {
            const double f = force->GetFrameForces().Data()[k], m = force->GetFrameMoments().Data()[k];
            EXPECT_NEAR(row.moment ? m : f, fin[static_cast<std::size_t>(k)], 1e-9);
            EXPECT_NEAR(row.moment ? f : m, 0.0, 1e-9);
        }
        // The power: Fout · Vel of the own measure.
        std::vector<double> vel(3);
        force->GetVel(vel.data());
        EXPECT_NEAR(force->MechanicalPower(), fin[0] * vel[0] + fin[1] * vel[1] + fin[2] * vel[2], 1e-12);
    }
    // The own measures: a moment's is the rotation vector with global angular velocity, so that
    // Turned's spin about z meets the z component of the moment.
    auto* torque = dynamic_cast<KivMoment3D*>(Find("TorqueLocal"));
    EXPECT_EQ(torque->GetOrientation().GetType(), KivKinRotational::RotVector);
    EXPECT_NEAR(torque->MechanicalPower(), 2.0, 1e-9);
    auto* global = dynamic_cast<KivForce3D*>(Find("Global"));
    EXPECT_EQ(&global->GetOwnMeasure(), &global->GetLinear());
    EXPECT_NEAR(global->MechanicalPower(), 0.5 + 2.0 + 6.0, 1e-9);
    // The user values are kept by the step's reset, the other vector is zero.
    global->ResetForMoment(EvalMoment::VelVar);
    EXPECT_EQ(Elements(global->GetGlobal()), (std::vector<double>{1.0, -2.0, 3.0}));
    EXPECT_EQ(Elements(global->GetLocal()), (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(KivForceTest, ForceErrorsStopTheLoad) {
    struct Case {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {"  KivForce P = { KivKinLinear &Lin = Main.L; F = {1.0, 2.0}; };\n",
         "Size of F does not match the number of force components in this KivForce objects"},
        {"  KivForce P = { KivKinLinear &Lin = Main.L; F = {1.0, 2.0, 3.0, 4.0}; };\n",
         "Size of F does not match the number of force components in this KivForce objects"},
        {"  KivForce3D P = { KivRefFrame &At = Main.S; F = {1.0, 0.0, 0.0}; Flocal = {1.0, 0.0, 0.0}; };\n",
         "Local (Flocal) and global (F) force cannot be defined simultaneously"},
        {"  KivForce3D P = { KivRefFrame &At = Main.S; };\n",
         "Either local (Flocal) or global (F) components of the force must be defined"},
        {"  KivMoment3D P = { KivRefFrame &At = Main.S; M = {1.0, 0.0, 0.0}; Mlocal = {1.0, 0.0, 0.0}; };\n",
         "Local (Mlocal) and global (M) moment cannot be defined simultaneously"},
        {"  KivMoment3D P = { KivRefFrame &At = Main.S; };\n",
         "Either local (Mlocal) or global (M) components of the moment must be defined"},
        {"  KivForce3D P = { KivRefFrame &At = Main.S; KivKinLinear &Lin = Main.L; F = {1.0, 0.0, 0.0}; };\n",
         "Wrong kinematic measures; measures should not be added to this type of object"},
        {"  KivMoment3D P = { KivRefFrame &At = Main.S; KivKinLinear &Lin = Main.L; M = {1.0, 0.0, 0.0}; "
         "};\n",
         "Wrong kinematic measures; measures should not be added to this type of object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(c.body);
        ASSERT_TRUE(failure.has_value()) << log.Text();
        EXPECT_NE((failure->ToString() + log.Text()).find(c.text), std::string::npos) << failure->ToString();
        Close();
    }
}

TEST_F(KivForceTest, DefaultVisibilityShowsForcesUnlessTheModelSetsVisible) {
    struct Case {
        const char* onOff;
        const char* visible;
        bool shown;
    };
    const Case cases[] = {
        {nullptr, "", false},
        {"KivForceOnOff", "", true},
        {"AllOnOff", "", true},
        {"KivForceOnOff", "viewForce.Visible = Off; ", false},
        {nullptr, "viewForce.Visible = On; ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.onOff != nullptr ? c.onOff : "none") + " " + c.visible);
        KivSwitchVar* onOff = c.onOff != nullptr ? mechtest::DefaultVisibilitySwitch(c.onOff) : nullptr;
        if (c.onOff != nullptr) {
            ASSERT_NE(onOff, nullptr);
            onOff->SetOn(true);
        }
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(
            std::string("  KivForce3D P = { KivRefFrame &At = Main.S; F = {1.0, 0.0, 0.0}; ") + c.visible +
            "};\n  KivForce Q = { KivKinLinear &Lin = Main.L; F = {1.0, 0.0, 0.0}; " + c.visible + "};\n");
        if (onOff != nullptr)
            onOff->SetOn(false);
        ASSERT_FALSE(failure.has_value()) << log.Text();
        for (const char* name : {"P", "Q"}) {
            SCOPED_TRACE(name);
            auto* force = dynamic_cast<KivForceBase*>(Find(name));
            ASSERT_NE(force, nullptr);
            EXPECT_EQ(force->GetViewForce().GetVisible().IsOn(), c.shown);
        }
        Close();
    }
}

TEST_F(KivForceTest, PointForcesScaleEachCoordinateByTheForceAlongIt) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    KivForce* push = Force("Push");
    ASSERT_NE(push, nullptr);
    Step(*push);
    KivObject* at123 = Find("At123");
    KivKinMeasure* measure = push->GetKinMeasure(0);
    ASSERT_NE(measure, nullptr);
    struct Case {
        const char* what;
        std::vector<int> components; // the coordinates of the measure, one per element of Fout
        std::array<double, 3> along; // the expected force along each coordinate
    };
    const Case cases[] = {
        {"whole measure in order", {0, 1, 2}, {1.0, 2.0, 3.0}},
        {"reordered", {2, 0, 1}, {2.0, 3.0, 1.0}},
        {"one coordinate twice, two left out", {2, 2}, {0.0, 0.0, 3.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        push->SetKinMeasureCount(static_cast<int>(c.components.size()));
        for (std::size_t i = 0; i < c.components.size(); ++i)
            push->SetKinMeasure(measure, c.components[i], static_cast<int>(i));
        AForceAtPointList entries;
        push->CollectForceAtPointEntries(entries, at123);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->owner, push);
        EXPECT_EQ(entries[0]->nDim, 3);
        // The measure is the frame's global position: coordinate k responds to its rDot along k.
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(entries[0]->linear[static_cast<std::size_t>(k * 3 + j)],
                            k == j ? c.along[static_cast<std::size_t>(k)] : 0.0, 1e-12);
                EXPECT_NEAR(entries[0]->angular[static_cast<std::size_t>(k * 3 + j)], 0.0, 1e-12);
            }
    }
    // A segment the force does not act on gets nothing.
    AForceAtPointList none;
    push->CollectForceAtPointEntries(none, Find("Turned"));
    EXPECT_TRUE(none.empty());
}

// "F", "M" and the power read outside a study step, right after the load: the call computes the
// Jacobians of the loaded positions itself, and a second call after "Fout" changed gives the sums
// of the new forces (nothing of the first call's numbers stays).
TEST_F(KivForceTest, FrameForcesAfterALoadComputeTheJacobiansAndFollowFout) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    struct Row {
        const char* force;
        std::vector<double> first, second;
    };
    const Row rows[] = {{"Push", {1.5, -2.0, 0.25}, {-3.0, 0.5, 7.0}},
                        {"Pull", {0.3, 0.7, -1.1}, {2.0, -0.125, 9.5}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.force);
        KivForce* force = Force(row.force);
        ASSERT_NE(force, nullptr);
        for (const std::vector<double>* values : {&row.first, &row.second}) {
            for (int k = 0; k < 3; ++k)
                force->GetFout().Data()[k] = (*values)[static_cast<std::size_t>(k)];
            force->FrameForces();
            ExpectPlainFrameSums(*force);
            EXPECT_EQ(force->MechanicalPower(), PlainPower(*force));
        }
        // The positions' Jacobians were computed: the frame's own force is the force as given.
        if (force->GetDepRefFrames().size() == 1) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(force->GetFrameForces().Data()[k], row.second[static_cast<std::size_t>(k)]);
        }
    }
}

// The elements of "F", "M" and "Fout" moved elsewhere between two steps (into other room, or
// grown and shrunk back): the next step reads and writes them where they now are.
TEST_F(KivForceTest, FrameForcesFollowTheirValuesStorageWhenItMoves) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    KivForce* pull = Force("Pull");
    ASSERT_NE(pull, nullptr);
    ASSERT_EQ(pull->GetDepRefFrames().size(), 2u);
    SetF(*pull, {1.0, 2.0, 3.0});
    Step(*pull);
    ExpectPlainFrameSums(*pull);
    struct Case {
        const char* what;
        KivFloat& (*value)(KivForce&);
        bool lend; // into room of the test's, else grown and shrunk back
    };
    const Case cases[] = {
        {"F into other room", [](KivForce& f) -> KivFloat& { return f.GetFrameForces(); }, true},
        {"M into other room", [](KivForce& f) -> KivFloat& { return f.GetFrameMoments(); }, true},
        {"Fout into other room", [](KivForce& f) -> KivFloat& { return f.GetFout(); }, true},
        {"F grown and shrunk", [](KivForce& f) -> KivFloat& { return f.GetFrameForces(); }, false},
        {"Fout grown and shrunk", [](KivForce& f) -> KivFloat& { return f.GetFout(); }, false},
    };
    double scale = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AFloatData& data = c.value(*pull).Data();
        const int count = data.GetCount();
        if (c.lend) {
            rooms.emplace_back(static_cast<std::size_t>(count) + 2, -1.0);
            data.MoveElementsInto(rooms.back().data(), rooms.back().size());
            ASSERT_EQ(data.DoubleElements(), rooms.back().data());
        } else {
            const std::vector<double> kept = Elements(c.value(*pull));
            const std::vector<std::int32_t> grown = {count + 1000};
            data.SetDimensions(grown);
            const std::vector<std::int32_t> back =
                count == 3 ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{count / 3, 3};
            data.SetDimensions(back);
            ASSERT_EQ(data.GetCount(), count);
            for (int i = 0; i < count; ++i)
                data[i] = kept[static_cast<std::size_t>(i)];
        }
        scale *= -1.5;
        SetF(*pull, {scale, 2.0 * scale, -0.5 * scale});
        Step(*pull);
        EXPECT_EQ(Elements(pull->GetFout()), (std::vector<double>{scale, 2.0 * scale, -0.5 * scale}));
        ExpectPlainFrameSums(*pull);
        EXPECT_EQ(pull->MechanicalPower(), PlainPower(*pull));
    }
    Close();
}

// The force configured again with other components: its frame count and dimension change between
// steps (to two frames, to one component, back), and each step's sums are those of the new layout.
TEST_F(KivForceTest, FrameForcesFollowAForceConfiguredAgainWithOtherFramesAndDimension) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    KivForce* push = Force("Push");
    ASSERT_NE(push, nullptr);
    SetF(*push, {1.0, 2.0, 3.0});
    Step(*push);
    ExpectPlainFrameSums(*push);
    auto* oneFrame = dynamic_cast<KivKinMeasure*>(Find("OneFrame"));
    auto* inTurned = dynamic_cast<KivKinMeasure*>(Find("InTurned"));
    ASSERT_NE(oneFrame, nullptr);
    ASSERT_NE(inTurned, nullptr);
    struct Case {
        const char* what;
        KivKinMeasure* measure;
        std::vector<int> components;
        std::size_t frames;
    };
    const Case cases[] = {
        {"two frames, two components", inTurned, {2, 0}, 2},
        {"two frames, one component", inTurned, {1}, 2},
        {"one frame, one component", oneFrame, {2}, 1},
        {"one frame, three components", oneFrame, {0, 1, 2}, 1},
        {"two frames, three components", inTurned, {0, 1, 2}, 2},
        // A joint's reaction has up to six components; a seventh takes the general sum again.
        {"two frames, four components", inTurned, {0, 1, 2, 1}, 2},
        {"two frames, five components", inTurned, {2, 0, 1, 0, 2}, 2},
        {"one frame, five components", oneFrame, {0, 1, 2, 2, 1}, 1},
        {"two frames, six components", inTurned, {0, 1, 2, 0, 1, 2}, 2},
        {"two frames, seven components", inTurned, {0, 1, 2, 0, 1, 2, 1}, 2},
    };
    double scale = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        push->SetKinMeasureCount(static_cast<int>(c.components.size()));
        for (std::size_t i = 0; i < c.components.size(); ++i)
            push->SetKinMeasure(c.measure, c.components[i], static_cast<int>(i));
        push->EvaluateNDim();
        static_cast<KivConfigFolder&>(*push).ConfigureHook();
        ASSERT_EQ(push->GetDim(), static_cast<int>(c.components.size()));
        ASSERT_EQ(push->GetDepRefFrames().size(), c.frames);
        for (int run = 0; run < 2; ++run) {
            scale *= -1.25;
            SetF(*push,
                 {0.5 * scale, scale, 3.0 * scale, -0.75 * scale, 2.5 * scale, -1.5 * scale, 0.125 * scale});
            Step(*push);
            ExpectPlainFrameSums(*push);
            EXPECT_EQ(push->MechanicalPower(), PlainPower(*push));
        }
    }
}

// "F" and "M" holding more frame rows than the force has frames (sized by hand after the load):
// the frames with Jacobian rows get the plain sums and a row beyond them +0.0, for one component
// and for several; sized back, the sums are those of the force's own frames again.
TEST_F(KivForceTest, FrameRowsBeyondTheJacobiansGetZeros) {
    ASSERT_FALSE(Load(CopyFixture("forces.kiv")).has_value()) << log.Text();
    struct Case {
        const char* force;
        std::vector<int> components; // empty: as loaded
    };
    const Case cases[] = {{"Push", {}}, {"Pull", {}}, {"Push", {1}}, {"Pull", {2}}};
    double scale = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.force) + " with " + std::to_string(c.components.size()) + " components");
        KivForce* force = Force(c.force);
        ASSERT_NE(force, nullptr);
        if (!c.components.empty()) {
            KivKinMeasure* measure = force->GetKinMeasure(0);
            ASSERT_NE(measure, nullptr);
            force->SetKinMeasureCount(static_cast<int>(c.components.size()));
            for (std::size_t i = 0; i < c.components.size(); ++i)
                force->SetKinMeasure(measure, c.components[i], static_cast<int>(i));
            force->EvaluateNDim();
            static_cast<KivConfigFolder&>(*force).ConfigureHook();
        }
        const int n = force->GetDim();
        const auto frames = static_cast<int>(force->GetDepRefFrames().size());
        scale *= -2.5;
        SetF(*force, {scale, 0.5 * scale, -3.0 * scale});
        Step(*force);
        ExpectPlainFrameSums(*force);
        for (KivFloat* value : {&force->GetFrameForces(), &force->GetFrameMoments()})
            value->Data().SetDimensions(std::vector<std::int32_t>{frames + 1, 3});
        for (KivFloat* value : {&force->GetFrameForces(), &force->GetFrameMoments()})
            for (int i = 0; i < (frames + 1) * 3; ++i)
                value->Data()[i] = -7.0;
        Step(*force);
        const double* j = force->GetJacobians();
        const double* f = force->GetFout().Data().DoubleElements();
        for (int frame = 0; frame <= frames; ++frame)
            for (int k = 0; k < 3; ++k) {
                double fk = 0.0, mk = 0.0;
                for (int l = 0; l < n && frame < frames; ++l) {
                    fk += f[l] * j[(frame * n + l) * 6 + k];
                    mk += f[l] * j[(frame * n + l) * 6 + 3 + k];
                }
                EXPECT_EQ(force->GetFrameForces().Data()[frame * 3 + k], fk) << frame << " " << k;
                EXPECT_EQ(force->GetFrameMoments().Data()[frame * 3 + k], mk) << frame << " " << k;
                if (frame == frames) {
                    EXPECT_FALSE(std::signbit(force->GetFrameForces().Data()[frame * 3 + k]));
                    EXPECT_FALSE(std::signbit(force->GetFrameMoments().Data()[frame * 3 + k]));
                }
            }
        EXPECT_EQ(force->MechanicalPower(), PlainPower(*force));
        for (KivFloat* value : {&force->GetFrameForces(), &force->GetFrameMoments()})
            value->Data().SetDimensions(std::vector<std::int32_t>{frames, 3});
        Step(*force);
        ExpectPlainFrameSums(*force);
    }
}
