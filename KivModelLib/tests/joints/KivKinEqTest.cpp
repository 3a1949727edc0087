// Kinematic constraints: row types, weights, force-dependent offsets and the reaction they own.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "core/AUsrMsg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A test-only weight function: fixed values, first derivatives 10 times and second derivatives
// 100 times the values.
class FixedWeights : public KivParamFun {
public:
    FixedWeights(KivFolder* owner, const char* name, std::vector<double> values)
        : KivParamFun(owner, ACollectedStr::Collect(name),
                      MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          weights(std::move(values)) {
        PrepareFunctionData();
    }
    void PrepareFunctionData() override { SetOutputSizes({static_cast<std::int32_t>(weights.size())}); }
    void Evaluate(double* out, double t) override { EvaluateDerivative(out, t, 0); }
    void EvaluateDerivative(double* out, double, int order) override {
        const double scale = order == 0 ? 1.0 : order == 1 ? 10.0 : 100.0;
        for (std::size_t i = 0; i < weights.size(); ++i)
            out[i] = scale * weights[i];
    }
    std::vector<double> weights;
};

class KivKinEqTest : public mechtest::MechAppTest {
protected:
    KivKinEq* Eq(const char* path) { return dynamic_cast<KivKinEq*>(Find(path)); }
    static std::vector<std::string> Types(const KivKinEq& eq) {
        std::vector<std::string> names;
        for (int i = 0; i < eq.GetCType().Data().GetCount(); ++i)
            names.emplace_back(eq.GetCType().GetStateName(i).GetView());
        return names;
    }
    static std::vector<double> Values(const KivVector& v) {
        std::vector<double> out;
        for (int i = 0; i < v.Data().GetCount(); ++i)
            out.push_back(v.Data()[i]);
        return out;
    }
    static void Positions(KivKinEq& eq) {
        ++gMechUpdateStamp;
        eq.UpdatePos();
    }
    // Loads the constraints fixture: its constraint "Mixed" with a force-dependent row and the
    // "Plain" one beside it, their update stamps cleared and Plain's positions updated.
    void LoadMixedAndPlain(KivKinEq*& eq, KivKinEq*& plain) {
        ASSERT_FALSE(Load(CopyFixture("constraints.kiv")).has_value()) << log.Text();
        eq = Eq("Mixed");
        plain = Eq("Plain");
        ASSERT_NE(eq, nullptr);
        ASSERT_NE(plain, nullptr);
        eq->ClearUpdateStamps();
        plain->ClearUpdateStamps();
        Positions(*plain);
    }
    // Loads a model with one constraint of the given body on the three components of a linear
    // measure: the text of the message that stopped the load, or the empty text.
    std::string LoadConstraint(const std::string& body) {
        filetest::WriteFile(folder / "one.kiv",
                            "Main = {\n"
                            "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; Mass = 1.0; Jii = {1.0, 1.0, 1.0}; };\n"
                            "  KivKinLinear L = { KivRefFrame &F = Main.A; };\n"
                            "  KivKinEq C = { KivKinMeasure &M = Main.L; " +
                                body + " };\n};\n");
        const auto stopped = Load((folder / "one.kiv").string());
        const std::string text = stopped.has_value() ? stopped->ToString() + log.Text() : std::string();
        Close();
        return text;
    }
};

} // namespace

TEST_F(KivKinEqTest, RowTypesDefaultToHardAndTheReactionKnowsItsForceDependentRows) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_NE(registry.FindCreatable("KivKinEq"), nullptr);
    EXPECT_NE(registry.FindCreatable("KivKinEqType"), nullptr);
    ASSERT_FALSE(Load(CopyFixture("constraints.kiv")).has_value()) << log.Text();
    struct Case {
        const char* path;
        std::vector<std::string> types;
        std::vector<std::string> reaction;
        std::vector<bool> forceDepRows;
    };
    const Case cases[] = {
        {"Plain", {"Hard", "Hard", "Hard"}, {"On", "On", "On"}, {false, false, false}},
        {"Mixed", {"Hard", "Soft", "ForceDep"}, {"On", "NonNegative", "Off"}, {false, false, true}},
        {"Picked", {"Soft", "Hard"}, {"On", "On"}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivKinEq* eq = Eq(c.path);
        ASSERT_NE(eq, nullptr);
        EXPECT_EQ(Types(*eq), c.types);
        EXPECT_EQ(eq->GetRowCount(), static_cast<int>(c.types.size()));
        KivReacForce& reaction = eq->GetReaction();
        EXPECT_EQ(reaction.GetOwningConstraint(), eq);
        EXPECT_EQ(reaction.GetForceDepRows(), c.forceDepRows);
        std::vector<std::string> states;
        for (int i = 0; i < reaction.GetType().Data().GetCount(); ++i)
            states.emplace_back(reaction.GetType().GetStateName(i).GetView());
        EXPECT_EQ(states, c.reaction);
    }
    // Soft and ForceDep share the number 8; only the constraint tells them apart.
    KivKinEq* mixed = Eq("Mixed");
    EXPECT_EQ(mixed->GetCType().GetStateValue(0), 7);
    EXPECT_EQ(mixed->GetCType().GetStateValue(1), 8);
    EXPECT_EQ(mixed->GetCType().GetStateValue(2), 8);
    EXPECT_FALSE(mixed->IsForceDepRow(1));
    EXPECT_TRUE(mixed->IsForceDepRow(2));
}

TEST_F(KivKinEqTest, WithoutWeightFunctionsTheWeightsStayOneAsTheTimeChanges) {
    ASSERT_FALSE(Load(CopyFixture("constraints.kiv")).has_value()) << log.Text();
    KivKinEq* eq = Eq("Mixed");
    ASSERT_NE(eq, nullptr);
    for (double t : {0.0, 0.5, 2.0}) {
        SCOPED_TRACE(t);
        eq->SetTime(t);
        EXPECT_EQ(Values(eq->GetWeightPos()), std::vector<double>(3, 1.0));
        EXPECT_EQ(Values(eq->GetWeightVel()), std::vector<double>(3, 0.0));
        EXPECT_EQ(Values(eq->GetWeightAcc()), std::vector<double>(3, 0.0));
    }
}

TEST_F(KivKinEqTest, ForceDependentRowsSubtractTheirOffsetOnlyWhileActive) {
    KivKinEq* eq = nullptr;
    KivKinEq* plain = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadMixedAndPlain(eq, plain));
    const std::vector<double> measure(plain->GetPosValues(), plain->GetPosValues() + 3);
    EXPECT_NEAR(measure[0], 0.5, 1e-12); // r0 + sRel
    EXPECT_NEAR(measure[2], 1.0, 1e-12);

    // Without force-dependent kinematics the row is inactive and holds the plain measure.
    eq->GetForceDepOffsets()[2] = 0.3;
    Positions(*eq);
    EXPECT_FALSE(eq->IsForceDepActive(2));
    EXPECT_NEAR(eq->GetPosValues()[2], measure[2], 1e-12);
    EXPECT_NEAR(eq->GetMeasuredPos(2), measure[2], 1e-12);

    // Active: the offset is removed from the ForceDep row only.
    eq->SetForceDepKinematics(true);
    Positions(*eq);
    EXPECT_TRUE(eq->IsForceDepActive(2));
    EXPECT_FALSE(eq->IsForceDepActive(1));
    EXPECT_NEAR(eq->GetPosValues()[2], measure[2] - 0.3, 1e-12);
    EXPECT_NEAR(eq->GetMeasuredPos(2), measure[2], 1e-12);
    EXPECT_NEAR(eq->GetPosValues()[1], measure[1], 1e-12);

    eq->ClearUpdateStamps();
    EXPECT_EQ(eq->GetForceDepOffsets(), std::vector<double>(3, 0.0));
}

// The switch and the active rows are kept apart: switched off, the rows stay active until the next
// position update clears them; switched on again, they come back at the next one; a constraint
// made meanwhile starts switched off whatever the others are.
TEST_F(KivKinEqTest, SwitchingForceDependentKinematicsTakesEffectAtTheNextPositionUpdate) {
    KivKinEq* eq = nullptr;
    KivKinEq* plain = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadMixedAndPlain(eq, plain));
    const double measured = plain->GetPosValues()[2];
    struct Step {
        bool on;           // the switch before the update
        bool activeBefore; // rows active after the switch, before the update
        bool activeAfter;
    };
    // Two runs with the switch on, each followed by one with it off.
    const Step steps[] = {{true, false, true},   {true, true, true},  {false, true, false},
                          {false, false, false}, {true, false, true}, {false, true, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << step.on << step.activeBefore);
        eq->GetForceDepOffsets()[2] = 0.3;
        eq->SetForceDepKinematics(step.on);
        EXPECT_EQ(eq->GetForceDepKinematics(), step.on);
        EXPECT_EQ(eq->HasActiveForceDepRows(), step.activeBefore);
        EXPECT_EQ(eq->IsForceDepActive(2), step.activeBefore);
        Positions(*eq);
        EXPECT_EQ(eq->GetForceDepKinematics(), step.on);
        EXPECT_EQ(eq->HasActiveForceDepRows(), step.activeAfter);
        EXPECT_EQ(eq->IsForceDepActive(2), step.activeAfter);
        EXPECT_FALSE(eq->IsForceDepActive(0));
        // A row's type stays what the configuration found, active or not.
        EXPECT_TRUE(eq->IsForceDepRow(2));
        EXPECT_FALSE(eq->IsForceDepRow(0));
        EXPECT_FALSE(eq->IsForceDepRow(1));
        EXPECT_EQ(eq->GetPosValues()[2], step.activeAfter ? measured - 0.3 : measured);
        EXPECT_EQ(eq->GetMeasuredPos(2), step.activeAfter ? measured - 0.3 + 0.3 : measured);
        EXPECT_FALSE(plain->GetForceDepKinematics());
        EXPECT_FALSE(plain->HasActiveForceDepRows());
    }
}

// A configuration again ends every active row and looks the row types up anew: the rows stay
// what the model's CType makes them, the reaction's force-dependent rows with them, and the
// offsets come off again at the next position update with the switch on.
TEST_F(KivKinEqTest, AConfigurationAgainEndsTheActiveRowsAndKeepsTheRowTypes) {
    KivKinEq* eq = nullptr;
    KivKinEq* plain = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadMixedAndPlain(eq, plain));
    const double measured = plain->GetPosValues()[2];
    eq->GetForceDepOffsets()[2] = 0.3;
    eq->SetForceDepKinematics(true);
    Positions(*eq);
    ASSERT_TRUE(eq->IsForceDepActive(2));
    ASSERT_TRUE(eq->HasActiveForceDepRows());
    static_cast<KivConfigFolder&>(*eq).ConfigureHook();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(eq->IsForceDepActive(i)) << "row " << i;
        EXPECT_EQ(eq->IsForceDepRow(i), i == 2) << "row " << i;
    }
    EXPECT_FALSE(eq->HasActiveForceDepRows());
    EXPECT_EQ(eq->GetReaction().GetForceDepRows(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(eq->GetForceDepOffsets(), std::vector<double>(3, 0.0));
    eq->GetForceDepOffsets()[2] = 0.3;
    Positions(*eq);
    EXPECT_TRUE(eq->IsForceDepActive(2));
    EXPECT_FALSE(eq->IsForceDepActive(1));
    EXPECT_EQ(eq->GetPosValues()[2], measured - 0.3);
}

// The reaction follows its constraint one to one: after the constraint's update (the reaction
// among its dependencies) and after an update of the reaction alone, its values are the
// constraint's, offsets of active force-dependent rows removed.
TEST_F(KivKinEqTest, TheReactionShowsItsConstraintsValuesAfterEitherUpdate) {
    ASSERT_FALSE(Load(CopyFixture("constraints.kiv")).has_value()) << log.Text();
    for (const char* path : {"Plain", "Mixed"}) {
        SCOPED_TRACE(path);
        KivKinEq* eq = Eq(path);
        ASSERT_NE(eq, nullptr);
        KivReacForce& reaction = eq->GetReaction();
        const int n = eq->GetConfiguredDim();
        ASSERT_EQ(reaction.GetConfiguredDim(), n);
        const auto expectSame = [&] {
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(reaction.GetPosValues()[i], eq->GetPosValues()[i]) << i;
                EXPECT_EQ(reaction.GetVelValues()[i], eq->GetVelValues()[i]) << i;
            }
        };
        eq->ClearUpdateStamps();
        eq->SetForceDepKinematics(true);
        eq->GetForceDepOffsets().assign(static_cast<std::size_t>(n), 0.25);
        Positions(*eq);
        ++gMechUpdateStamp;
        eq->UpdateVel();
        expectSame();
        // The offsets change; the reaction alone is brought up to date, its constraint with it.
        eq->GetForceDepOffsets().assign(static_cast<std::size_t>(n), -0.5);
        ++gMechUpdateStamp;
        reaction.UpdatePos();
        expectSame();
        if (eq->IsForceDepRow(n - 1)) {
            EXPECT_NEAR(eq->GetPosValues()[n - 1], eq->GetMeasuredPos(n - 1) + 0.5, 1e-12);
        }
    }
}

TEST_F(KivKinEqTest, WrongRowTypesAndReactionsStopTheLoad) {
    struct Case {
        const char* body;
        const char* text; // empty: any stop
    };
    const Case cases[] = {
        {"CType = {Hard, Soft};", "Number of elements in CType specification must match number of elements "
                                  "in Pos vector (num. elem = 3)"},
        {"Reaction = { Type = {On, Off}; };",
         "Number of elements in type specification must match number of elements in force vector "
         "(num. elem = 3)"},
        {"CType = {Hard, ForceDep, Hard};",
         "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'"},
        {"CType = {Hard, ForceDep, Hard}; Reaction = { Type = {On, On, On}; };",
         "Reactions associated with kinematic constraints set to 'ForceDep' must be 'Off'"},
        {"CType = {Hard, Off, Hard};", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = LoadConstraint(c.body);
        ASSERT_FALSE(text.empty());
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_TRUE(
        LoadConstraint("CType = {Hard, ForceDep, Soft}; Reaction = { Type = {On, Off, On}; };").empty());
}

TEST_F(KivKinEqTest, WeightFunctionsFillTheRowsInOrderAndMustReturnOneWeightPerRow) {
    ASSERT_FALSE(Load(CopyFixture("constraints.kiv")).has_value()) << log.Text();
    KivKinEq* eq = Eq("Plain");
    ASSERT_NE(eq, nullptr);
    // Without weight functions the constraint's SetTime only stores the time; with them it computes.
    EXPECT_TRUE(eq->SetTimeOnlyStores());
    KivFolder& main = app->GetMainFolder();
    struct Case {
        std::vector<double> first, second;
        bool fits;
    };
    const Case cases[] = {{{2.0, 3.0}, {4.0}, true}, {{2.0, 3.0}, {4.0, 5.0}, false}};
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fits);
        auto* f1 = new FixedWeights(&main, made++ == 0 ? "W1" : "W3", c.first);
        auto* f2 = new FixedWeights(&main, made++ == 1 ? "W2" : "W4", c.second);
        KivObjectPtrArray& weightFun = eq->GetWeightFun();
        weightFun.Data().SetVectorSize(2);
        weightFun.Data()[0] = TObjectPtrData{f1, nullptr};
        weightFun.Data()[1] = TObjectPtrData{f2, nullptr};
        weightFun.SetAssignmentState(3);
        EXPECT_FALSE(eq->SetTimeOnlyStores());
        if (!c.fits) {
            try {
                eq->EvaluateMembersAtMoment(EvalMoment::DesignVar);
                ADD_FAILURE() << "no error";
            } catch (const AUsrIO::AStdUsrMsg& stopped) {
                EXPECT_NE(
                    stopped.ToString().find("The kinematic weight function(s) must (all together) return one "
                                            "weight for each kinematic constraint"),
                    std::string::npos)
                    << stopped.ToString();
            }
            continue;
        }
        EXPECT_NO_THROW(eq->EvaluateMembersAtMoment(EvalMoment::DesignVar));
        eq->SetTime(0.25);
        EXPECT_EQ(Values(eq->GetWeightPos()), (std::vector<double>{2.0, 3.0, 4.0}));
        EXPECT_EQ(Values(eq->GetWeightVel()), (std::vector<double>{20.0, 30.0, 40.0}));
        EXPECT_EQ(Values(eq->GetWeightAcc()), (std::vector<double>{200.0, 300.0, 400.0}));
    }
}

// A constraint configured again with another number of rows (MeasureOrganizer changed, as a change
// of the model does): its values are the selected components of its measure, its weights 1, 0, 0
// per row, or those of its weight functions. A constraint of a row or two keeps its values and
// weights in its own object, one after another; one of three rows keeps its weights in storage of
// their own. Each change of where the numbers lie is told to readers that noted their places.
TEST_F(KivKinEqTest, AConstraintConfiguredAgainWithOtherRowsKeepsItsValuesAndWeights) {
    filetest::WriteFile(folder / "rows.kiv",
                        "Main = {\n"
                        "  KivSeg A = { r0 = {1.0, 2.0, 3.0}; rDot0 = {0.5, -1.0, 2.0}; Mass = 1.0;\n"
                        "    Jii = {1.0, 1.0, 1.0}; };\n"
                        "  KivKinLinear L = { KivRefFrame &F = Main.A; };\n"
                        "  KivKinEq C = { KivKinMeasure &M = Main.L; MeasureOrganizer = {1}; };\n"
                        "};\n");
    ASSERT_FALSE(Load((folder / "rows.kiv").string()).has_value()) << log.Text();
    KivKinEq* eq = Eq("C");
    ASSERT_NE(eq, nullptr);
    const double position[3] = {1.0, 2.0, 3.0};
    const double velocity[3] = {0.5, -1.0, 2.0};
    struct Case {
        std::vector<int> rows;
        bool withFunction;
        bool weightsInObject;
    };
    const Case cases[] = {
        {{1}, false, true},   {{0, 2}, false, true},    {{2, 0, 1}, false, false}, {{2}, true, true},
        {{1, 0}, true, true}, {{0, 1, 2}, true, false}, {{2}, false, true},
    };
    KivFolder& main = app->GetMainFolder();
    const auto* begin = reinterpret_cast<const char*>(eq);
    const auto inObject = [&](const KivVector& value) {
        const auto* at = reinterpret_cast<const char*>(value.Data().DoubleElements());
        return at >= begin && at < begin + sizeof(KivKinEq);
    };
    int made = 0;
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.rows.size());
        SCOPED_TRACE(std::to_string(n) + " rows" + (c.withFunction ? ", weight function" : ""));
        KivIntArray& organizer = eq->GetMeasureOrganizer();
        organizer.Data().SetVectorSize(n);
        for (int i = 0; i < n; ++i)
            organizer.Data()[i] = c.rows[static_cast<std::size_t>(i)];
        std::vector<double> weights;
        KivObjectPtrArray& weightFun = eq->GetWeightFun();
        if (c.withFunction) {
            for (int i = 0; i < n; ++i)
                weights.push_back(0.5 + i + made);
            auto* function = new FixedWeights(&main, ("W" + std::to_string(made++)).c_str(), weights);
            weightFun.Data().SetVectorSize(1);
            weightFun.Data()[0] = TObjectPtrData{function, nullptr};
            weightFun.SetAssignmentState(3);
        } else {
            weightFun.Data().SetVectorSize(0);
        }
        const std::uint64_t movesBefore = AFloatData::GetStorageMoveCount();
        const double* posBefore = eq->GetPosMember().Data().DoubleElements();
        eq->EvaluateKinMeasureArr();
        eq->EvaluateNDim();
        static_cast<KivConfigFolder&>(*eq).ConfigureHook();
        ASSERT_EQ(eq->GetDim(), n);
        if (eq->GetPosMember().Data().DoubleElements() != posBefore) {
            EXPECT_NE(AFloatData::GetStorageMoveCount(), movesBefore);
        }
        eq->ClearUpdateStamps();
        Positions(*eq);
        eq->UpdateVel();
        eq->SetTime(0.5);
        // The values, read through the members and as the passes see them.
        for (int i = 0; i < n; ++i) {
            const auto row = static_cast<std::size_t>(c.rows[static_cast<std::size_t>(i)]);
            EXPECT_EQ(eq->GetPosMember().Data()[i], position[row]) << i;
            EXPECT_EQ(eq->GetPosValues()[i], position[row]) << i;
            EXPECT_EQ(eq->GetVelMember().Data()[i], velocity[row]) << i;
            EXPECT_EQ(eq->GetVelValues()[i], velocity[row]) << i;
        }
        if (c.withFunction) {
            std::vector<double> rates, accelerations;
            for (double w : weights) {
                rates.push_back(10.0 * w);
                accelerations.push_back(100.0 * w);
            }
            EXPECT_EQ(Values(eq->GetWeightPos()), weights);
            EXPECT_EQ(Values(eq->GetWeightVel()), rates);
            EXPECT_EQ(Values(eq->GetWeightAcc()), accelerations);
        } else {
            EXPECT_EQ(Values(eq->GetWeightPos()), std::vector<double>(static_cast<std::size_t>(n), 1.0));
            EXPECT_EQ(Values(eq->GetWeightVel()), std::vector<double>(static_cast<std::size_t>(n), 0.0));
            EXPECT_EQ(Values(eq->GetWeightAcc()), std::vector<double>(static_cast<std::size_t>(n), 0.0));
        }
        // Where the numbers lie: the values in the object, the weights after them when they fit.
        EXPECT_TRUE(inObject(eq->GetPosMember()));
        for (const KivVector* weight : {&eq->GetWeightPos(), &eq->GetWeightVel(), &eq->GetWeightAcc()})
            EXPECT_EQ(inObject(*weight), c.weightsInObject);
        if (c.weightsInObject) {
            const double* pos = eq->GetPosValues();
            EXPECT_EQ(eq->GetVelValues(), pos + n);
            EXPECT_EQ(eq->GetAccValues(), pos + 2 * n);
            EXPECT_EQ(eq->GetWeightPos().Data().DoubleElements(), pos + 3 * n);
            EXPECT_EQ(eq->GetWeightVel().Data().DoubleElements(), pos + 4 * n);
            EXPECT_EQ(eq->GetWeightAcc().Data().DoubleElements(), pos + 5 * n);
        }
    }
}
