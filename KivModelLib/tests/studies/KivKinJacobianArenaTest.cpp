// The room a mechanical study lends to the segment passes of its constraints and reactions: where
// the passes live after the configuration, the numbers kept when they move out, a measure
// configured again or refused, and two studies over one constraint. Wherever the passes live, a
// study's kinematic analysis gives the same numbers to the last bit.

#include "KivModelLib/tests/DrivenChain.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/studies/KivKinJacobianArena.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// A chain of three driven links, its study holding every link.
std::string ThreeLinkModel() {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    return chain.objects + "  KivMechStudyBase Study = {\n" + chain.studyReferences +
           "    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4;\n  };\n};\n";
}

// The chain of ThreeLinkModel with two studies over all of it, Other configured first.
std::string TwoStudyChainModel() {
    const chaintest::DrivenChainText chain = chaintest::DrivenChainLinks(3);
    return chain.objects + "  KivMechStudyBase Other = {\n" + chain.studyReferences +
           "    Gravity = {0.0, -9.81, 0.0};\n  };\n  KivMechStudyBase Study = {\n" + chain.studyReferences +
           "    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4;\n  };\n};\n";
}

// Two studies over one hinge (the second also locks the angle): a pendulum of plain constraints.
std::string TwoStudyModel() {
    return "Main = {\n"
           "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; }; };\n"
           "  KivSeg Rod = { Axes0 = RotMat(0.4, z); r0 = {0.16, 1.13, 0.0}; Mass = 1.2;\n"
           "    Jii = {0.064, 0.001, 0.064}; KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; }; };\n"
           "  KivKinLinear PivotLin = { KivRefFrame &F0 = Main.Ground.Pivot; KivRefFrame &F1 = Main.Rod.Top; "
           "};\n"
           "  KivKinRotational PivotRot = { Type = RotAxesAngles; KivRefFrame &F0 = Main.Ground.Pivot;\n"
           "    KivRefFrame &F1 = Main.Rod.Top; };\n"
           "  KivKinEq Hinge = { MeasureOrganizer = {0, 1, 2, 4, 5};\n"
           "    KivKinMeasure &Lin = Main.PivotLin; KivKinMeasure &Rot = Main.PivotRot; };\n"
           "  KivKinMeasureLinComb Angle = { OutDim = 1; Coef = {{1, 0, 0}}; Const = {-0.4};\n"
           "    KivKinMeasure &Rot = Main.PivotRot; };\n"
           "  KivKinEq Lock = { KivKinMeasure &A = Main.Angle; };\n"
           "  KivMechStudyBase Free = { KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge;\n"
           "    Gravity = {0.0, -9.81, 0.0}; };\n"
           "  KivMechStudyBase Study = { KivSeg &Rod = Main.Rod; KivKinEq &Hinge = Main.Hinge;\n"
           "    KivKinEq &Lock = Main.Lock; Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 4; };\n"
           "};\n";
}

// Configures the folder again, as a change of the model does.
void Reconfigure(KivConfigFolder& folder) {
    folder.ConfigureHook();
}

// The constraints and reactions of the study whose passes the study places, in its order.
std::vector<KivKinMeasureBase*> Passes(const KivMechStudyBase& study) {
    std::vector<KivKinMeasureBase*> passes(study.GetKinConstraints().begin(),
                                           study.GetKinConstraints().end());
    passes.insert(passes.end(), study.GetReactionForces().begin(), study.GetReactionForces().end());
    return passes;
}

// The numbers of the measure's segment blocks.
std::vector<double> Blocks(const KivKinMeasureBase& measure) {
    std::vector<double> numbers;
    for (std::size_t i = 0; i < measure.GetSegments().size(); ++i) {
        const double* block = measure.GetSegmentJacobianBlock(i);
        numbers.insert(numbers.end(), block, block + measure.GetSegmentBlockRowCount(i) * 6);
    }
    return numbers;
}

// Every number the study's kinematic analysis leaves at each of its time points: the coordinates,
// the velocities, the sparse Jacobians' values and the constraints' segment blocks.
std::vector<double> RunNumbers(KivMechStudyBase& study) {
    study.ResetUpdateStamps();
    study.BeginRun(nullptr);
    study.MarkObjects();
    std::vector<double> numbers;
    const auto append = [&numbers](const std::vector<double>& more) {
        numbers.insert(numbers.end(), more.begin(), more.end());
    };
    const auto nq = static_cast<std::size_t>(study.GetPosCoordinateCount());
    const auto nv = static_cast<std::size_t>(study.GetVelCoordinateCount());
    for (int i = 0; i < study.GetTimeStepCount(); ++i) {
        study.GetStepCounter().Data()[0] = i;
        study.KinematicAnalysis(study.GetTimePoint(i), 1e-12, 50, 1.0, false, false, false);
        std::vector<double> q(nq), v(nv);
        std::vector<double> pos(study.GetKinJacobians().GetPosColumns().size());
        std::vector<double> vel(study.GetKinJacobians().GetVelColumns().size());
        study.GetPosCoordinates(q.data());
        study.GetVelCoordinates(v.data());
        study.GetPosJacobianValues(pos.data());
        study.GetVelJacobianValues(vel.data());
        for (const auto* part : {&q, &v, &pos, &vel})
            append(*part);
        for (const KivKinEq* constraint : study.GetKinConstraints())
            append(Blocks(*constraint));
    }
    study.FinishRun();
    return numbers;
}

class KivKinJacobianArenaTest : public mechtest::MechAppTest {
protected:
    KivMechStudyBase* LoadStudy(const std::string& text, const char* path) {
        filetest::WriteFile(folder / "model.kiv", text);
        const auto stopped = Load((folder / "model.kiv").string());
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return KivMechStudyBase::DynamicCast(Find(path));
    }
    // The numbers of a run of the study at `path` of a model loaded afresh, after `change` (when
    // given) has worked on the study.
    std::vector<double> FreshRun(const std::string& text, const char* path,
                                 const std::function<void(KivMechStudyBase&)>& change = nullptr) {
        KivMechStudyBase* study = LoadStudy(text, path);
        if (study == nullptr)
            return {};
        if (change)
            change(*study);
        std::vector<double> numbers = RunNumbers(*study);
        Close();
        return numbers;
    }
    // The numbers of the second of two runs of the study at `path` of a model loaded afresh, after
    // `change` (when given) has worked on the study between the runs.
    std::vector<double> SecondRun(const std::string& text, const char* path,
                                  const std::function<void(KivMechStudyBase&)>& change) {
        KivMechStudyBase* study = LoadStudy(text, path);
        if (study == nullptr)
            return {};
        RunNumbers(*study);
        if (change)
            change(*study);
        std::vector<double> numbers = RunNumbers(*study);
        Close();
        return numbers;
    }
};

TEST_F(KivKinJacobianArenaTest, PassesLieInTheStudysRoomInTheOrderTheEnginesVisitThem) {
    KivMechStudyBase* study = LoadStudy(ThreeLinkModel(), "Main.Study");
    ASSERT_NE(study, nullptr);
    const KivKinJacobianArena& arena = study->GetJacobianArena();
    const std::vector<KivKinMeasureBase*> passes = Passes(*study);
    ASSERT_EQ(study->GetKinConstraints().size(), 6u);
    ASSERT_EQ(arena.GetPlacedCount(), passes.size());
    std::size_t bytes = 0;
    std::uintptr_t previous = 0;
    for (const KivKinMeasureBase* measure : passes) {
        SCOPED_TRACE(KivObject::GetCompleteName(measure));
        EXPECT_TRUE(measure->IsSegmentPassPlaced());
        ASSERT_FALSE(measure->GetSegments().empty());
        const double* block = measure->GetSegmentJacobianBlock(0);
        EXPECT_TRUE(arena.Holds(block));
        // Each pass follows the one before it, the gathering table of a constraint (which copies
        // its rows from its joint's measures) just before its pass, entry for entry.
        EXPECT_LT(previous, reinterpret_cast<std::uintptr_t>(block));
        previous = reinterpret_cast<std::uintptr_t>(block);
        bytes += measure->GetSegmentPassBytes();
        if (dynamic_cast<const KivKinEq*>(measure) == nullptr)
            continue;
        const std::vector<const double*>& gathered = measure->m_componentJacobianRows;
        ASSERT_FALSE(gathered.empty());
        EXPECT_TRUE(arena.Holds(measure->GetGatheredRowTable()));
        EXPECT_LT(reinterpret_cast<std::uintptr_t>(measure->GetGatheredRowTable()),
                  reinterpret_cast<std::uintptr_t>(block));
        EXPECT_TRUE(std::equal(gathered.begin(), gathered.end(), measure->GetGatheredRowTable()));
    }
    EXPECT_EQ(arena.GetBytes(), bytes);
    const std::vector<double> run = RunNumbers(*study);
    ASSERT_FALSE(run.empty());

    // Released, every measure holds the numbers it held in the room, in storage of its own.
    std::vector<std::vector<double>> held;
    for (const KivKinMeasureBase* measure : passes)
        held.push_back(Blocks(*measure));
    study->FreeWorkArrays();
    EXPECT_EQ(arena.GetBytes(), 0u);
    EXPECT_EQ(arena.GetPlacedCount(), 0u);
    for (std::size_t k = 0; k < passes.size(); ++k) {
        EXPECT_FALSE(passes[k]->IsSegmentPassPlaced());
        EXPECT_FALSE(arena.Holds(passes[k]->GetSegmentJacobianBlock(0)));
        EXPECT_EQ(passes[k]->GetGatheredRowTable(), passes[k]->m_componentJacobianRows.data());
        EXPECT_EQ(Blocks(*passes[k]), held[k]);
    }
}

// The measures that only others gather from (a joint's linear and rotational measures, which its
// constraint reads) hold no segment blocks through a study's run: the steps compute the blocks of
// the constraints and reactions alone, in the room. Asked for, a measure's blocks are made then,
// in storage of its own, as many numbers as its segments' rows.
TEST_F(KivKinJacobianArenaTest, MeasuresOnlyGatheredFromHoldNoSegmentBlocksThroughARun) {
    KivMechStudyBase* study = LoadStudy(ThreeLinkModel(), "Main.Study");
    ASSERT_NE(study, nullptr);
    const std::vector<double> run = RunNumbers(*study);
    ASSERT_FALSE(run.empty());
    std::vector<KivKinMeasureBase*> gathered;
    for (const KivKinEq* constraint : study->GetKinConstraints()) {
        SCOPED_TRACE(KivObject::GetCompleteName(constraint));
        EXPECT_TRUE(constraint->IsSegmentPassPlaced());
        EXPECT_EQ(constraint->GetOwnSegmentBlockNumbers(), 0u);
        for (int i = 0; i < constraint->GetKinMeasureArrMember().Data().GetCount(); ++i)
            if (KivKinMeasure* element = constraint->GetKinMeasure(i))
                if (std::find(gathered.begin(), gathered.end(), element) == gathered.end())
                    gathered.push_back(element); // (a measure gathered for several rows once)
    }
    ASSERT_FALSE(gathered.empty());
    for (KivKinMeasureBase* measure : gathered) {
        SCOPED_TRACE(KivObject::GetCompleteName(measure));
        ASSERT_FALSE(measure->GetSegments().empty());
        EXPECT_FALSE(measure->IsSegmentPassPlaced());
        EXPECT_EQ(measure->GetOwnSegmentBlockNumbers(), 0u);
        measure->ComputeSegmentJacobians();
        std::size_t rows = 0;
        double largest = 0.0;
        for (std::size_t s = 0; s < measure->GetSegments().size(); ++s) {
            rows += measure->GetSegmentBlockRowCount(s);
            const double* block = measure->GetSegmentJacobianBlock(s);
            for (std::size_t k = 0; k < measure->GetSegmentBlockRowCount(s) * 6; ++k)
                largest = std::max(largest, std::fabs(block[k]));
        }
        EXPECT_EQ(measure->GetOwnSegmentBlockNumbers(), rows * 6);
        EXPECT_GT(largest, 0.0); // the measure moves with its segments
    }
}

// A study's assemblies keep where its constraints' blocks lie from one run to the next. A change
// between two runs that moves the blocks (the constraints configured again leave the room for
// storage of their own, another study's room takes their passes, that room ends and they go back
// to storage of their own) has them read where the blocks lie now: the second run gives the
// numbers of a second run without the change, to the last bit.
TEST_F(KivKinJacobianArenaTest, BlocksMovedBetweenTwoRunsAreAssembledWhereTheyLieNow) {
    const auto configureConstraints = [](KivMechStudyBase& study) {
        for (KivKinEq* constraint : study.GetKinConstraints()) {
            Reconfigure(*constraint);
            EXPECT_FALSE(constraint->IsSegmentPassPlaced());
        }
    };
    // Main.Other configured again takes the constraints' passes into its room; `end` then ends
    // that room.
    const auto otherTakesPasses = [this](KivMechStudyBase& study, bool end) {
        auto* other = KivMechStudyBase::DynamicCast(Find("Main.Other"));
        ASSERT_NE(other, nullptr);
        Reconfigure(*other);
        for (const KivKinEq* constraint : study.GetKinConstraints())
            EXPECT_TRUE(other->GetJacobianArena().Holds(constraint->GetSegmentJacobianBlock(0)));
        if (!end)
            return;
        other->FreeWorkArrays();
        for (const KivKinEq* constraint : study.GetKinConstraints())
            EXPECT_FALSE(constraint->IsSegmentPassPlaced());
    };
    struct Case {
        const char* name;
        std::string model;
        std::function<void(KivMechStudyBase&)> change;
    };
    const Case cases[] = {
        {"constraints configured again", ThreeLinkModel(), configureConstraints},
        {"constraints and study configured again", ThreeLinkModel(),
         [&](KivMechStudyBase& study) {
             configureConstraints(study);
             Reconfigure(study);
         }},
        {"another study's room takes the passes", TwoStudyChainModel(),
         [&](KivMechStudyBase& study) { otherTakesPasses(study, false); }},
        {"that room ends", TwoStudyChainModel(),
         [&](KivMechStudyBase& study) { otherTakesPasses(study, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> unchanged = SecondRun(c.model, "Main.Study", nullptr);
        ASSERT_FALSE(unchanged.empty());
        EXPECT_EQ(SecondRun(c.model, "Main.Study", c.change), unchanged);
    }
}

// The passes computed in the measures' own storage (each constraint configured again, as a
// change of the model does, leaves the room) and in the room give the same numbers to the last
// bit; so does the room the study's next configuration lends.
TEST_F(KivKinJacobianArenaTest, MeasuresConfiguredAgainLeaveTheRoomAndComputeTheSameNumbers) {
    const std::vector<double> placed = FreshRun(ThreeLinkModel(), "Main.Study");
    ASSERT_FALSE(placed.empty());
    const std::vector<double> own = FreshRun(ThreeLinkModel(), "Main.Study", [](KivMechStudyBase& study) {
        const std::size_t before = study.GetJacobianArena().GetPlacedCount();
        for (KivKinEq* constraint : study.GetKinConstraints()) {
            Reconfigure(*constraint);
            EXPECT_FALSE(constraint->IsSegmentPassPlaced());
            EXPECT_FALSE(study.GetJacobianArena().Holds(constraint->GetSegmentJacobianBlock(0)));
            EXPECT_EQ(constraint->GetGatheredRowTable(), constraint->m_componentJacobianRows.data());
        }
        EXPECT_EQ(study.GetJacobianArena().GetPlacedCount(), before - study.GetKinConstraints().size());
    });
    EXPECT_EQ(own, placed);
    const std::vector<double> again = FreshRun(ThreeLinkModel(), "Main.Study", [](KivMechStudyBase& study) {
        for (KivKinEq* constraint : study.GetKinConstraints())
            Reconfigure(*constraint);
        Reconfigure(study);
        EXPECT_EQ(study.GetJacobianArena().GetPlacedCount(), Passes(study).size());
        for (const KivKinMeasureBase* measure : Passes(study))
            EXPECT_TRUE(study.GetJacobianArena().Holds(measure->GetSegmentJacobianBlock(0)));
    });
    EXPECT_EQ(again, placed);
}

// A measure whose configuration is refused has left the room before: the study's release and its
// next configuration find no view of it, and once the measure is configured again the study runs
// as before.
TEST_F(KivKinJacobianArenaTest, ARefusedConfigurationLeavesNoViewIntoTheRoom) {
    const std::vector<double> placed = FreshRun(TwoStudyModel(), "Main.Study");
    ASSERT_FALSE(placed.empty());
    const std::vector<double> refused =
        FreshRun(TwoStudyModel(), "Main.Study", [this](KivMechStudyBase& study) {
            auto* hinge = dynamic_cast<KivKinEq*>(Find("Main.Hinge"));
            ASSERT_NE(hinge, nullptr);
            ASSERT_TRUE(hinge->IsSegmentPassPlaced());
            const std::size_t before = study.GetJacobianArena().GetPlacedCount();
            KivIntArray& indices = hinge->GetKinMeasureIndexArrMember();
            const int kept = indices.Data()[0];
            indices.Data()[0] = 99;
            EXPECT_ANY_THROW(Reconfigure(*hinge));
            EXPECT_FALSE(hinge->IsSegmentPassPlaced());
            EXPECT_EQ(study.GetJacobianArena().GetPlacedCount(), before - 1);
            study.FreeWorkArrays();
            EXPECT_EQ(study.GetJacobianArena().GetPlacedCount(), 0u);
            indices.Data()[0] = kept;
            Reconfigure(*hinge);
            Reconfigure(study);
            EXPECT_TRUE(hinge->IsSegmentPassPlaced());
            EXPECT_TRUE(study.GetJacobianArena().Holds(hinge->GetSegmentJacobianBlock(0)));
        });
    EXPECT_EQ(refused, placed);
}

// Two studies over one hinge: the study configured last holds the hinge's pass, the other leaves
// it in that room and still runs to the same numbers; configured again, it takes the pass back,
// and the other study's room keeps only what stays its own.
TEST_F(KivKinJacobianArenaTest, TwoStudiesOverOneConstraintShareItsPassWithoutStaleViews) {
    const std::vector<double> alone = FreshRun(TwoStudyModel(), "Main.Study");
    ASSERT_FALSE(alone.empty());
    const std::vector<double> shared =
        FreshRun(TwoStudyModel(), "Main.Study", [this](KivMechStudyBase& study) {
            auto* free = KivMechStudyBase::DynamicCast(Find("Main.Free"));
            auto* hinge = dynamic_cast<KivKinEq*>(Find("Main.Hinge"));
            ASSERT_NE(free, nullptr);
            ASSERT_NE(hinge, nullptr);
            // Main.Study is configured after Main.Free and took the hinge's pass.
            EXPECT_TRUE(study.GetJacobianArena().Holds(hinge->GetSegmentJacobianBlock(0)));
            EXPECT_FALSE(free->GetJacobianArena().Holds(hinge->GetSegmentJacobianBlock(0)));
            // Free holds what only it has (nothing: its hinge and the hinge's reaction are Study's).
            std::size_t common = 0;
            for (const KivKinMeasureBase* measure : Passes(*free))
                common += study.GetJacobianArena().Holds(measure->GetSegmentJacobianBlock(0)) ? 1 : 0;
            EXPECT_EQ(common, Passes(*free).size());
            EXPECT_EQ(free->GetJacobianArena().GetPlacedCount(), 0u);
            const std::size_t studyBefore = study.GetJacobianArena().GetPlacedCount();
            // Free configured again takes them back; Study runs with the hinge in Free's room.
            Reconfigure(*free);
            EXPECT_TRUE(free->GetJacobianArena().Holds(hinge->GetSegmentJacobianBlock(0)));
            EXPECT_EQ(free->GetJacobianArena().GetPlacedCount(), Passes(*free).size());
            EXPECT_EQ(study.GetJacobianArena().GetPlacedCount(), studyBefore - common);
            // Free's room ends while Study still reads the hinge: the hinge goes back to storage
            // of its own and Study reads it there.
            free->FreeWorkArrays();
            EXPECT_FALSE(hinge->IsSegmentPassPlaced());
        });
    EXPECT_EQ(shared, alone);
}

} // namespace
