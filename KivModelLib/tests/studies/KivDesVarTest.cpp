// Design variables and design measures: the link of a design variable back to the model value it
// names, how a design value reaches the model, the bounds, the measure roles, and the design
// marks that a model load gives the float values.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivDesVar.h"
#include "KivModelLib/studies/KivLogFormat.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises design variables and measures by loading small models and then reading and writing the
// objects the load produced. Most tests load design.kiv, fetch objects through the typed helpers
// and follow a number from SetDesignValue through the KivVarRef behind Val to one element of the
// targeted KivFloat. When the target refuses the write, the number stays with the design variable
// alone. Other loads use a short model written on the spot, to see which Val or Type expressions
// stop a load. The helpers search the model by path, so a load has to come before them.
class KivDesVarTest : public mechtest::MechAppTest {
protected:
    // The name is relative to the Design object of the model: "Scalar" is looked up as
    // "Design.Scalar". The cast also makes the lookup fail for an object of another class.
    KivDesVar& DesVar(const std::string& name) {
        auto* desVar = dynamic_cast<KivDesVar*>(Find(("Design." + name).c_str()));
        EXPECT_NE(desVar, nullptr) << name;
        return *desVar;
    }
    KivDesMeasure& Measure(const std::string& name) {
        auto* measure = dynamic_cast<KivDesMeasure*>(Find(("Design." + name).c_str()));
        EXPECT_NE(measure, nullptr) << name;
        return *measure;
    }
    // Takes the path as it stands, without the "Design." prefix the two helpers above add, so it
    // reaches model values such as "Seg.Mass" as well as members such as "Design.Scalar.Min".
    KivFloat& Float(const char* path) {
        auto* value = dynamic_cast<KivFloat*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return *value;
    }
    // Loads a model with vectors and a matrix and one design variable with the given "Val"
    // expression: the message that stopped the load, with the log, or the empty text.
    std::string LoadLink(const std::string& expression) {
        // The expression is pasted behind "Val = " unchanged, so it must name values through Main.
        // The vector has three elements and the matrix is 3 by 3, which sets the subscripts that
        // are in range.
        filetest::WriteFile(folder / "link.kiv", "Main = {\n"
                                                 "  KivVar s = 1.0;\n"
                                                 "  KivVector v = {1.0, 2.0, 3.0};\n"
                                                 "  KivMatrix M = {{0.0, 1.0, 2.0}, {3.0, 4.0, 5.0}, "
                                                 "{6.0, 7.0, 8.0}};\n"
                                                 "  KivDesVar D = { Val = " +
                                                     expression + "; };\n};\n");
        const auto stopped = Load((folder / "link.kiv").string());
        // Load returns an empty optional when the model went through, so an empty text means
        // success even if something was logged. The log is added only to the message of a stopped
        // load.
        const std::string text = stopped.has_value() ? stopped->ToString() + log.Text() : std::string();
        Close();
        return text;
    }
};

} // namespace

TEST_F(KivDesVarTest, TheFiveClassesAreCreatableOnTheirRegisteredParents) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const struct {
        const char* name;
        const char* parent;
    } classes[] = {
        {"KivDesignDef", "KivFolder"}, {"KivDesVar", "KivDesignDef"},    {"KivDesMeasure", "KivDesignDef"},
        {"KivVarRef", "KivVar"},       {"KivDesMeasureType", "KivEnum"},
    };
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name);
        const KivRuntimeClass* runtimeClass = registry.FindCreatable(c.name);
        // Fatal, because the next line dereferences the pointer; a class that is missing ends the
        // test here.
        ASSERT_NE(runtimeClass, nullptr);
        EXPECT_TRUE(runtimeClass->IsDerivedFromName(c.parent));
    }
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    EXPECT_TRUE(IsKivDesVar(&DesVar("Scalar")));
    // Both classes derive from KivDesignDef, so the test functions must tell the siblings apart
    // and not just recognise the shared parent.
    EXPECT_FALSE(IsKivDesMeasure(&DesVar("Scalar")));
    EXPECT_TRUE(IsKivDesMeasure(&Measure("Plain")));
    EXPECT_FALSE(IsKivDesVar(Find("m")));
}

TEST_F(KivDesVarTest, ValLinksTheElementItNamesAndADesignValueReachesIt) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    struct Case {
        const char* desVar;
        const char* target; // null: a free number
        int elementIndex;
        std::vector<std::int32_t> subscripts;
    };
    // The element index counts through the flattened value while the subscripts keep the written
    // form: for Matrix, {1, 2} goes with 5 = 1 * 3 + 2, rows of three laid end to end. A scalar
    // target has index 0 and no subscripts.
    const Case cases[] = {
        {"Scalar", "m", 0, {}},   {"Element", "v", 1, {1}},       {"Matrix", "M", 5, {1, 2}},
        {"Free", nullptr, 0, {}}, {"Constant", "Lin.Ref", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desVar);
        KivDesVar& desVar = DesVar(c.desVar);
        KivVarRef& val = desVar.GetVal();
        // Holds for the free number too, so a linked Val does not imply a target; GetTarget can
        // still be null.
        EXPECT_TRUE(val.IsLinked());
        EXPECT_EQ(val.GetElementIndex(), c.elementIndex);
        EXPECT_EQ(val.GetSubscripts(), c.subscripts);
        if (c.target == nullptr) {
            EXPECT_EQ(val.GetTarget(), nullptr);
            desVar.SetDesignValue(2.5);
            EXPECT_EQ(desVar.GetDesignValue(), 2.5);
            continue;
        }
        KivFloat& target = Float(c.target);
        // Compares addresses: Val must refer to the model's own object, not to a copy with equal
        // numbers.
        ASSERT_EQ(val.GetTarget(), &target);
        // The expectation is the whole old content with one element replaced, so a write that also
        // touched a neighbour would fail. For Element only index 1 becomes 2.5.
        std::vector<double> expected = target.Data().ElementVector();
        expected[static_cast<std::size_t>(c.elementIndex)] = 2.5;
        desVar.SetDesignValue(2.5);
        EXPECT_EQ(target.Data().ElementVector(), expected);
        EXPECT_EQ(val.Data()[0], 2.5);
        EXPECT_EQ(desVar.GetDesignValue(), 2.5);
    }
    // This is part of the message a refused write logs, as the next test shows, so none of the
    // writes above may have been refused.
    EXPECT_EQ(log.Text().find("not allowed"), std::string::npos) << log.Text();
}

TEST_F(KivDesVarTest, ARefusedSetValueLeavesTheTargetAndResetValueRestoresTheModelValue) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    // The segment computes its inertia matrix: the model may not set it.
    KivDesVar& refused = DesVar("Refused");
    KivFloat& jmatrix = Float("Seg.Jmatrix");
    ASSERT_EQ(refused.GetVal().GetTarget(), &jmatrix);
    const std::vector<double> before = jmatrix.Data().ElementVector();
    refused.SetDesignValue(2.5);
    EXPECT_NE(log.Text().find("'Set Value' operation on this value-object is not allowed"), std::string::npos)
        << log.Text();
    EXPECT_EQ(jmatrix.Data().ElementVector(), before);
    EXPECT_FALSE(jmatrix.WasSet());
    // The refusal concerns the target only: the design variable still reports the 2.5 it was
    // given, so its value and the model's differ from here on.
    EXPECT_EQ(refused.GetDesignValue(), 2.5);

    // Reset Value brings back the model's value from before the first design, not a design value.
    KivDesVar& scalar = DesVar("Scalar");
    KivFloat& m = Float("m");
    scalar.SetDesignValue(2.5);
    // The second write is what makes the check meaningful. With m going 2.0, 2.5, 3.5, a reset
    // that remembered just the previous value would give 2.5 instead of 2.0.
    scalar.SetDesignValue(3.5);
    EXPECT_EQ(m.Data()[0], 3.5);
    m.ResetValue();
    EXPECT_EQ(m.Data()[0], 2.0);
}

TEST_F(KivDesVarTest, AValThatDoesNotNameOneElementStopsTheLoad) {
    // The wrong ones are a whole vector, a matrix row, a whole matrix, an index one past the last
    // (v has 0 to 2) and one subscript too many. "2.0*3" names no value and passes as a free
    // number.
    const struct {
        const char* expression;
        bool wrong;
    } cases[] = {
        {"Main.s", false}, {"Main.v[2]", false}, {"Main.M[2][0]", false},
        {"2.0*3", false},  {"Main.v", true},     {"Main.M[1]", true},
        {"Main.M", true},  {"Main.v[3]", true},  {"Main.v[1][0]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const std::string text = LoadLink(c.expression);
        if (!c.wrong) {
            EXPECT_EQ(text, "");
            continue;
        }
        EXPECT_NE(text.find("Wrong initialization of"), std::string::npos) << text;
        // The out-of-range index and the surplus subscript are reported with this same text,
        // although neither is multidimensional.
        EXPECT_NE(text.find("Right-hand side is a multidimensional value, not a scalar"), std::string::npos)
            << text;
    }
}

TEST_F(KivDesVarTest, ATargetWithoutMomentBecomesADesignTimeValue) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    EXPECT_EQ(Float("m").GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    // The design variable names one element of v, yet the moment belongs to the member, so the
    // whole vector becomes a design-time value.
    EXPECT_EQ(Float("v").GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    // A member declared with a moment keeps it.
    EXPECT_EQ(Float("Lin.Ref").GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    // The moment changes even though this target refuses design values: it follows from being
    // named by a design variable, not from a successful write.
    EXPECT_EQ(Float("Seg.Jmatrix").GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    // A value no design variable names keeps the moment of its expression.
    EXPECT_EQ(Float("unrelated").GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
}

TEST_F(KivDesVarTest, BoundsLeftOutAreHugeButUndefined) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    KivDesVar& open = DesVar("Scalar");
    // The number alone does not tell whether the model gave a bound; HasLowerBound and
    // HasUpperBound do. Both pairs are checked, since a left-out bound still returns a usable
    // number.
    EXPECT_EQ(open.GetLowerBound(), -1e300);
    EXPECT_EQ(open.GetUpperBound(), 1e300);
    EXPECT_FALSE(open.HasLowerBound());
    EXPECT_FALSE(open.HasUpperBound());
    KivDesVar& bounded = DesVar("Element");
    EXPECT_EQ(bounded.GetLowerBound(), 0.5);
    EXPECT_EQ(bounded.GetUpperBound(), 4.0);
    EXPECT_TRUE(bounded.HasLowerBound());
    EXPECT_TRUE(bounded.HasUpperBound());
}

TEST_F(KivDesVarTest, AMeasureWithoutTypeIsAnOutputFunction) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    KivDesMeasure& plain = Measure("Plain");
    EXPECT_EQ(std::string(plain.GetType().GetFirstStateName().GetView()), "OutputFun");
    // The role agrees with the position in the list of state names below: OutputFun is 0 and
    // ObjectiveFun is 1. The vector comparison therefore fixes the order of the names as well as
    // the set.
    EXPECT_EQ(plain.GetRole(), 0);
    EXPECT_EQ(plain.GetValue(), 8.0);
    KivDesMeasure& objective = Measure("Objective");
    EXPECT_EQ(std::string(objective.GetType().GetFirstStateName().GetView()), "ObjectiveFun");
    EXPECT_EQ(objective.GetRole(), 1);
    std::vector<std::string> allowed;
    plain.GetType().GetStateNames(allowed);
    EXPECT_EQ(allowed, (std::vector<std::string>{"OutputFun", "ObjectiveFun", "EqualToZero", "LessThanZero",
                                                 "GreaterThanZero"}));
    // The other constants of the same kind are not roles of a measure.
    const std::string text = [&] {
        filetest::WriteFile(folder / "soft.kiv",
                            "Main = { KivDesMeasure D = { Val = 1.0; Type = Soft; }; };\n");
        const auto stopped = Load((folder / "soft.kiv").string());
        return stopped.has_value() ? stopped->ToString() : std::string();
    }();
    // Only the fact that the load stopped is checked, not its wording; the lambda returns an empty
    // text if Soft were accepted.
    EXPECT_NE(text, "");
}

TEST_F(KivDesVarTest, TheLoadMarksTheValuesTheDesignStudiesRecord) {
    ASSERT_FALSE(Load(CopyFixture("design.kiv")).has_value()) << log.Text();
    const struct {
        const char* path;
        std::int32_t mark;
    } cases[] = {
        {"Design.Plain.Val", KivFloat::DesignRelated},  // a design measure's value
        {"Design.Scalar.Val", KivFloat::DesignRelated}, // owned by a design variable
        {"Design.Scalar.Min", KivFloat::DesignRelated},
        {"History.Val", KivFloat::DesignRelated}, // the history a design measure uses
        {"unrelated", KivFloat::NotDesignRelated},
        {"Seg.Mass", KivFloat::NotDesignRelated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The marks are read straight after the load with no study run in between, so the load
        // itself must have set them.
        EXPECT_EQ(Float(c.path).GetDesignMark(), c.mark);
    }
}
