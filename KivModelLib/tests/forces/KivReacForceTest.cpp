// Reaction forces: the type of each coordinate, its default and the checks of the load; where a
// reaction keeps its solved forces, and that they read the same wherever they lie.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class KivReacForceTest : public mechtest::MechAppTest {
protected:
    std::vector<std::string> States(const KivReacForce& reaction) {
        std::vector<std::string> names;
        for (int i = 0; i < reaction.GetType().Data().GetCount(); ++i)
            names.emplace_back(reaction.GetType().GetStateName(i).GetView());
        return names;
    }
    // Loads a model whose measure holds one reaction with the given body: the message that
    // stopped the load, with the log, or the empty text.
    std::string LoadReaction(const std::string& body) {
        filetest::WriteFile(folder / "one.kiv",
                            "Main = {\n"
                            "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                            "  KivKinLinear L = { KivRefFrame &F = Main.A; KivReacForce R = { " +
                                body + " }; };\n};\n");
        const auto stopped = Load((folder / "one.kiv").string());
        const std::string text = stopped.has_value() ? stopped->ToString() + log.Text() : std::string();
        Close();
        return text;
    }
};

// Two rods hanging from the ground under gravity, on a revolute joint (a reaction of five
// components) and a spherical one (three), each turned by a driver (one and three components).
const char* const kHangingRods = R"(Main = {
  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };
  KivSeg S1 = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, -0.15, 0.0};
    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; }; KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; }; };
  KivSeg S2 = { Mass = 2.0; Jii = {0.01, 0.002, 0.012}; r0 = {0.0, -0.45, 0.0};
    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; }; };
  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &F0 = Main.Ground.Hook; KivRefFrame &F1 = Main.S1.Top; };
  KivSphericalJoint Ball = { KivRefFrame &F0 = Main.S1.Bottom; KivRefFrame &F1 = Main.S2.Top; };
  KivKinEqSimpleDriver TurnHinge = { KivKinMeasure &J = Main.Hinge; DriverPos = {0.02}; DriverVel = {0.5};
    DriverAcc = {0.8}; };
  KivKinEqSimpleDriver TurnBall = { KivKinMeasure &J = Main.Ball; DriverPos = {0.01, -0.02, 0.03};
    DriverVel = {0.3, 0.2, -0.4}; DriverAcc = {-0.6, 0.7, 0.5}; };
  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0}; tEnd = 0.5; nStep = 4;
    KivSeg &S1 = Main.S1; KivSeg &S2 = Main.S2; KivRevoluteJoint &Hinge = Main.Hinge;
    KivSphericalJoint &Ball = Main.Ball; KivKinEqSimpleDriver &TurnHinge = Main.TurnHinge;
    KivKinEqSimpleDriver &TurnBall = Main.TurnBall; };
};
)";

// The bits of every element of a real-number member.
std::vector<std::uint64_t> ElementBits(const KivFloat& value) {
    std::vector<std::uint64_t> bits;
    for (int i = 0; i < value.Data().GetCount(); ++i)
        bits.push_back(std::bit_cast<std::uint64_t>(value.Data()[i]));
    return bits;
}

// The members whose elements a reaction keeps in its own room, in the room's order.
std::vector<KivFloat*> Members(KivReacForce& reaction) {
    return {&reaction.GetFin(), &reaction.GetFout(), &reaction.GetFrameForces(), &reaction.GetFrameMoments()};
}

} // namespace

TEST_F(KivReacForceTest, BothClassesAreCreatableAndTypeAllowsTheFourStatesOnly) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivReacForce"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivReacForceType"), nullptr);
    ASSERT_FALSE(Load(CopyFixture("reactions.kiv")).has_value()) << log.Text();
    auto* open = dynamic_cast<KivReacForce*>(Find("L.Open"));
    ASSERT_NE(open, nullptr);
    std::vector<std::string> allowed;
    open->GetType().GetStateNames(allowed);
    EXPECT_EQ(allowed, (std::vector<std::string>{"Off", "On", "NonPositive", "NonNegative"}));
    std::vector<std::int32_t> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(KivReacForceType::GetEnumStates()[static_cast<std::size_t>(i)]->GetValue());
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, 5, 6}));
}

TEST_F(KivReacForceTest, WithoutTypeEveryCoordinateIsOnAndAGivenTypeIsKept) {
    ASSERT_FALSE(Load(CopyFixture("reactions.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        std::vector<std::string> states;
    };
    const Case cases[] = {
        {"L.Open", {"On", "On", "On"}},
        {"L.Signed", {"NonPositive", "Off", "NonNegative"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto* reaction = dynamic_cast<KivReacForce*>(Find(c.path));
        ASSERT_NE(reaction, nullptr);
        EXPECT_EQ(reaction->GetDim(), 3);
        EXPECT_EQ(States(*reaction), c.states);
        EXPECT_EQ(reaction->GetFout().Data().GetCount(), 3);
        // Outside a constraint no coordinate is force-dependent.
        EXPECT_EQ(reaction->GetOwningConstraint(), nullptr);
        EXPECT_EQ(reaction->GetForceDepRows(), std::vector<bool>(3, false));
    }
}

TEST_F(KivReacForceTest, ATypeOfTheWrongLengthOrStateStopsTheLoad) {
    struct Case {
        const char* body;
        const char* text; // empty: any stop
    };
    const Case cases[] = {
        {"Type = {On, Off};",
         "Number of elements in type specification must match number of elements in force vector "
         "(num. elem = 3)"},
        {"Type = {On, Off, On, On};",
         "Number of elements in type specification must match number of elements in force vector "
         "(num. elem = 3)"},
        {"Type = {On, Hard, Off};", ""},
        {"Type = {On, Soft, Off};", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = LoadReaction(c.body);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_TRUE(LoadReaction("Type = {On, NonNegative, Off};").empty());
}

// The configuration lays a reaction's Fin, Fout, F and M one after the other in the reaction
// itself; an inverse dynamics then solves, writes and reads them there to the same bits as when the
// four were moved back into blocks of the heap before the run.
TEST_F(KivReacForceTest, AReactionKeepsItsForcesSideBySideAndTheyReadAsFromTheHeap) {
    struct Case {
        const char* path;
        int dim;
    };
    const Case cases[] = {
        {"Main.Hinge.Constraints.Reaction", 5},
        {"Main.Ball.Constraints.Reaction", 3},
        {"Main.TurnHinge.Reaction", 1},
        {"Main.TurnBall.Reaction", 3},
    };
    // What the members hold after a run: Fin, Fout and the frame forces and moments, bit for bit.
    struct Read {
        std::vector<std::uint64_t> fin, fout, frameF, frameM;
    };
    const auto run = [this, &cases](bool leaveRoom) {
        std::vector<Read> reads;
        const auto stopped = LoadText("rods.kiv", kHangingRods);
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        auto* study = dynamic_cast<KivMechStudy*>(Find("Main.Study"));
        if (study == nullptr) {
            ADD_FAILURE() << "no study";
            return reads;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            auto* reaction = dynamic_cast<KivReacForce*>(Find(c.path));
            if (reaction == nullptr) {
                ADD_FAILURE() << "no reaction";
                continue;
            }
            EXPECT_EQ(reaction->GetDim(), c.dim);
            // Fin, Fout, F and M one after the other, inside the reaction.
            const auto* begin = reinterpret_cast<const char*>(reaction);
            const double* at = reaction->GetFin().Data().DoubleElements();
            for (KivFloat* value : Members(*reaction)) {
                EXPECT_EQ(value->Data().DoubleElements(), at) << value->GetName().GetView();
                at += value->Data().GetCount();
            }
            EXPECT_TRUE(reinterpret_cast<const char*>(reaction->GetFin().Data().DoubleElements()) > begin &&
                        reinterpret_cast<const char*>(at) <= begin + sizeof(KivReacForce));
            if (leaveRoom)
                for (KivFloat* value : Members(*reaction)) {
                    // Fin and Fout are vectors, F and M rows of 3.
                    const int count = value->Data().GetCount();
                    const std::vector<std::int32_t> shape =
                        value == &reaction->GetFin() || value == &reaction->GetFout()
                            ? std::vector<std::int32_t>{count}
                            : std::vector<std::int32_t>{count / 3, 3};
                    value->Data().SetDimensions(std::vector<std::int32_t>{count + 1000});
                    value->Data().SetDimensions(shape);
                }
        }
        EXPECT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            auto* reaction = dynamic_cast<KivReacForce*>(Find(c.path));
            if (reaction == nullptr)
                continue;
            // The run solved forces other than zero, and wrote each to both members.
            const double* fin = reaction->GetFin().Data().DoubleElements();
            EXPECT_EQ(reaction->GetFout().Data().DoubleElements() == fin + c.dim, !leaveRoom);
            EXPECT_NE(fin[0], 0.0);
            // The frame forces of the last time point, from Fout where it lies.
            reaction->FrameForces();
            reads.push_back({ElementBits(reaction->GetFin()), ElementBits(reaction->GetFout()),
                             ElementBits(reaction->GetFrameForces()),
                             ElementBits(reaction->GetFrameMoments())});
            EXPECT_EQ(reads.back().fin, reads.back().fout);
            EXPECT_EQ(reads.back().fout.size(), static_cast<std::size_t>(c.dim));
        }
        Close();
        return reads;
    };
    const std::vector<Read> inRoom = run(false);
    const std::vector<Read> fromHeap = run(true);
    ASSERT_EQ(inRoom.size(), std::size(cases));
    ASSERT_EQ(fromHeap.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].path);
        EXPECT_EQ(inRoom[k].fin, fromHeap[k].fin);
        EXPECT_EQ(inRoom[k].fout, fromHeap[k].fout);
        EXPECT_EQ(inRoom[k].frameF, fromHeap[k].frameF);
        EXPECT_EQ(inRoom[k].frameM, fromHeap[k].frameM);
        // Two frames, with a force or a moment on them other than zero.
        ASSERT_EQ(inRoom[k].frameF.size(), 6u);
        ASSERT_EQ(inRoom[k].frameM.size(), 6u);
        std::vector<std::uint64_t> both = inRoom[k].frameF;
        both.insert(both.end(), inRoom[k].frameM.begin(), inRoom[k].frameM.end());
        EXPECT_NE(both, std::vector<std::uint64_t>(12, 0));
    }
}
