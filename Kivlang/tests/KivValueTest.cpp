#include "Kivlang/KivValue.h"

#include "Kivlang/AKivUpdateEngine.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/Parser/ADimensions.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"

#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace objtreetest;
using namespace valuetest;

namespace {

// A folder of values defined over each other, as a model would write them.
struct ValueModel {
    std::unique_ptr<KivFolder> root = MakeRoot("R");
    std::vector<std::unique_ptr<TestExpression>> expressions;
    std::vector<std::string> journal;
};

} // namespace

TEST(KivValue, DependenciesAreEvaluatedBeforeTheValueThatReadsThem) {
    ValueModel m;
    KivFloat* c = MakeFloat(m.root.get(), "c", EvalMoment::NotDefinedDemand);
    KivFloat* b = MakeFloat(m.root.get(), "b", EvalMoment::NotDefinedDemand);
    KivFloat* a = MakeFloat(m.root.get(), "a", EvalMoment::Const);
    DefineSum(m.expressions, a, {}, 1, &m.journal);     // a = 1
    DefineSum(m.expressions, b, {a}, 1, &m.journal);    // b = 1 + a
    DefineSum(m.expressions, c, {a, b}, 0, &m.journal); // c = a + b
    PrepareForEvaluation(*m.root);

    c->Evaluate(EvalMoment::Const, true);
    EXPECT_EQ(m.journal, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NO_THROW(c->CheckCircularChain(nullptr, false, false)); // a is reached twice, in no cycle
    EXPECT_NO_THROW(c->CheckCircularChain(nullptr, true, false));
    EXPECT_DOUBLE_EQ(Scalar(*c), 3.0);
    EXPECT_TRUE(a->IsEvaluated() && b->IsEvaluated() && c->IsEvaluated());
    // Declared with -1, they take the moment of their dependencies.
    EXPECT_EQ(b->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_EQ(c->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);

    // A once pass does not compute an evaluated value again; a full pass computes everything on
    // the way, a shared dependency once for each value that reads it.
    m.journal.clear();
    c->Evaluate(EvalMoment::Const, true);
    EXPECT_TRUE(m.journal.empty());
    c->Evaluate(EvalMoment::Const, false);
    EXPECT_EQ(m.journal, (std::vector<std::string>{"a", "a", "b", "c"}));
}

TEST(KivValue, ValuesAreEvaluatedMomentByMoment) {
    ValueModel m;
    KivFloat* design = MakeFloat(m.root.get(), "design", EvalMoment::DesignVar);
    KivFloat* y = MakeFloat(m.root.get(), "y", EvalMoment::NotDefinedDemand);
    KivFloat* plain = MakeFloat(m.root.get(), "plain", EvalMoment::PosVar);
    TestExpression* yExpression = DefineSum(m.expressions, y, {design}, 10, &m.journal);
    PrepareForEvaluation(*m.root);
    EXPECT_EQ(y->GetMemberSpec().GetEvalMoment(), EvalMoment::DesignVar);
    design->SetFloatElement(5, 0);

    struct Step {
        EvalMoment moment;
        bool once;
        int expressionRuns; // in total, after the step
        bool yEvaluated, plainEvaluated;
    };
    const Step steps[] = {
        {EvalMoment::Const, true, 0, false, false},    // not due: nothing runs in a once pass
        {EvalMoment::Const, false, 1, false, false},   // a full pass runs it, without marking
        {EvalMoment::DesignVar, true, 2, true, false}, // due now
        {EvalMoment::PosVar, true, 2, true, true},     // evaluated already; plain is due
        {EvalMoment::PosVar, false, 3, true, true},
    };
    for (const Step& step : steps) {
        for (KivValueWalk walk(m.root.get()); !walk.IsDone(); walk.Advance())
            static_cast<KivValue*>(walk.Current())->Evaluate(step.moment, step.once);
        SCOPED_TRACE(EvaluationMomentName(static_cast<int>(step.moment)));
        EXPECT_EQ(yExpression->evaluations, step.expressionRuns);
        EXPECT_EQ(y->IsEvaluated(), step.yEvaluated);
        EXPECT_EQ(plain->IsEvaluated(), step.plainEvaluated);
    }
    EXPECT_DOUBLE_EQ(Scalar(*y), 15.0);

    // A value with an evaluation function is computed by its owner when due.
    struct Owner {
        int runs = 0;
        void Compute() { ++runs; }
    } owner;
    KivFloat* computed = MakeFloat(m.root.get(), "computed", EvalMoment::VelVar);
    computed->SetEvaluationFunction(&owner, &Owner::Compute);
    computed->Evaluate(EvalMoment::PosVar, false);
    EXPECT_EQ(owner.runs, 0);
    computed->Evaluate(EvalMoment::VelVar, true);
    computed->Evaluate(EvalMoment::VelVar, true);
    EXPECT_EQ(owner.runs, 1);
    EXPECT_TRUE(computed->IsEvaluated());
}

TEST(KivValue, CircularDependenciesAreReportedWithTheCycle) {
    struct Case {
        const char* title;
        std::vector<std::vector<int>> operands; // per value a0, a1, a2: the indices it reads
        const char* cycle;                      // the list in the message
    };
    const Case cases[] = {
        {"a = b + 1, b = a + 1", {{1}, {0}, {}}, "\n'R.a0'\n'R.a1'"},
        {"three values in a ring", {{1}, {2}, {0}}, "\n'R.a0'\n'R.a1'\n'R.a2'"},
        {"a value that reads itself", {{0}, {}, {}}, "\n'R.a0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ValueModel m;
        std::vector<KivValue*> values;
        for (int i = 0; i < 3; ++i)
            values.push_back(MakeFloat(m.root.get(), ("a" + std::to_string(i)).c_str(), EvalMoment::Const));
        for (int i = 0; i < 3; ++i) {
            std::vector<KivValue*> operands;
            for (int k : c.operands[static_cast<std::size_t>(i)])
                operands.push_back(values[static_cast<std::size_t>(k)]);
            DefineSum(m.expressions, values[static_cast<std::size_t>(i)], operands, 1);
        }
        m.root->CollectDependencies();
        const auto [messageClass, text] = RaisedMessage([&] { m.root->CheckCircularDependency(); });
        EXPECT_EQ(messageClass, "PRS7");
        EXPECT_EQ(text, std::string("ERROR(PRS7) :     :   'a0'  :  Circular dependency in expression\n"
                                    "Circular dependency list : ") +
                            c.cycle + "\n");

        // Without the check, evaluation meets the cycle as a message too, not as a stack overflow.
        for (KivValue* value : values)
            value->ResetForMoment(EvalMoment::Const);
        EXPECT_EQ(RaisedMessage([&] { values[0]->Evaluate(EvalMoment::Const, true); }).name, "PRS7");
        // The chain check follows the expressions instead of the lists.
        EXPECT_EQ(RaisedMessage([&] { values[0]->CheckCircularChain(nullptr, false, false); }).name, "PRS7");
    }
}

TEST(KivValue, ReenteringItsOwnEvaluationIsACircularDependency) {
    auto root = MakeRoot("R");
    KivFloat* value = MakeFloat(root.get(), "v", EvalMoment::Const);
    struct Owner {
        KivValue* value = nullptr;
        void Compute() { value->Evaluate(EvalMoment::Const, true); } // reads the value itself
    } owner{value};
    value->SetEvaluationFunction(&owner, &Owner::Compute);
    EXPECT_EQ(RaisedMessage([&] { value->Evaluate(EvalMoment::Const, true); }).name, "PRS7");
    EXPECT_TRUE(value->IsEvaluating()); // left set by the abandoned evaluation ...
    value->ResetForMoment(EvalMoment::Const);
    EXPECT_FALSE(value->IsEvaluating()); // ... until the next moment's reset
}

TEST(KivValue, LongChainsAreCheckedWithoutDeepRecursion) {
    ValueModel m;
    constexpr int n = 100000;
    std::vector<KivValue*> chain;
    for (int i = 0; i < n; ++i)
        chain.push_back(MakeFloat(m.root.get(), ("v" + std::to_string(i)).c_str(), EvalMoment::Const));
    for (int i = 1; i < n; ++i)
        chain[static_cast<std::size_t>(i)]->AddDependency(chain[static_cast<std::size_t>(i - 1)]);
    EXPECT_NO_THROW(m.root->CheckCircularDependency());
    chain.front()->AddDependency(chain.back());
    m.root->ResetUpdateState();
    for (KivValue* value : chain)
        value->ResetCircularMark();
    const auto [messageClass, text] = RaisedMessage([&] { m.root->CheckCircularDependency(); });
    EXPECT_EQ(messageClass, "PRS7");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), n + 2) << "a line per value, the list and the end";
}

TEST(KivValue, MomentsComeFromTheDependencies) {
    ValueModel m;
    KivFloat* design = MakeFloat(m.root.get(), "design", EvalMoment::DesignVar);
    KivFloat* constant = MakeFloat(m.root.get(), "k", EvalMoment::Const);
    KivFloat* derived = MakeFloat(m.root.get(), "derived", EvalMoment::NotDefinedDemand);
    KivFloat* late = MakeFloat(m.root.get(), "late", EvalMoment::Const);
    KivFloat* referencing = MakeFloat(m.root.get(), "referencing", EvalMoment::Const);
    DefineSum(m.expressions, derived, {constant}, 1);
    referencing->AddRefDependency(design);
    referencing->AddRefDependency(design); // listed once
    EXPECT_EQ(referencing->GetReferencedObjects().size(), 1u);
    m.root->CollectDependencies();

    derived->UpdateValidEvaluationMoment();
    EXPECT_EQ(derived->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    referencing->UpdateValidEvaluationMoment();
    EXPECT_EQ(referencing->GetComputedMoment(), EvalMoment::Const);
    EXPECT_EQ(referencing->GetEffectiveMoment(), EvalMoment::DesignVar);

    // A constant whose expression reads a design variable is refused at load.
    DefineSum(m.expressions, late, {design}, 0);
    late->CollectDependencies();
    const auto [messageClass, text] = RaisedMessage([&] { late->UpdateValidEvaluationMoment(); });
    EXPECT_EQ(messageClass, "EXP10");
    // Located at the defining token, which a value made in code does not have.
    EXPECT_EQ(text, "ERROR(EXP10) :   ''  :  Expression evaluation failed at moment 'Const' : \n"
                    "   :  'design' : argument will not be ready for evaluation until moment 'DesignVar'\n");

    // An expression that demands a later moment raises the declared one.
    KivFloat* demanding = MakeFloat(m.root.get(), "demanding", EvalMoment::Const);
    DefineSum(m.expressions, demanding, {}, 0)->demanded = EvalMoment::TimeVar;
    demanding->UpdateValidEvaluationMoment();
    EXPECT_EQ(demanding->GetMemberSpec().GetEvalMoment(), EvalMoment::TimeVar);
}

TEST(KivValue, InitialisationDemandOfValuesMadeByKivano) {
    struct Case {
        InitDemand demand;
        int assignState;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {InitDemand::Optional, 0, ""},   {InitDemand::Optional, 4, ""}, {InitDemand::Obligatory, 0, "OBJ2"},
        {InitDemand::Obligatory, 4, ""}, {InitDemand::Denied, 0, ""},   {InitDemand::Denied, 4, "PRS10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.demand)) + "/" + std::to_string(c.assignState));
        auto root = MakeRoot("R");
        KivFloat* value = MakeFloat(root.get(), "v", EvalMoment::Const, c.demand);
        value->SetAssignmentState(c.assignState);
        EXPECT_EQ(RaisedMessage([&] { value->CheckInitDemand(); }).name, c.message);
    }

    // A value with an expression also checks its dependencies, on the first call only.
    ValueModel m;
    KivFloat* missing = MakeFloat(m.root.get(), "missing", EvalMoment::Const, InitDemand::Obligatory);
    KivFloat* reader = MakeFloat(m.root.get(), "reader", EvalMoment::Const);
    DefineSum(m.expressions, reader, {missing}, 0);
    reader->CollectDependencies();
    EXPECT_EQ(RaisedMessage([&] { reader->CheckInitDemand(); }).name, "OBJ2");
    EXPECT_EQ(RaisedMessage([&] { reader->CheckInitDemand(); }).name, "");
    reader->ResetUpdateState();
    EXPECT_EQ(RaisedMessage([&] { reader->CheckInitDemand(); }).name, "OBJ2");
}

TEST(KivValue, SetValueAndResetValue) {
    ValueModel m;
    KivFloat* constant = MakeFloat(m.root.get(), "k", EvalMoment::Const);
    KivFloat* denied = MakeFloat(m.root.get(), "d", EvalMoment::DesignVar, InitDemand::Denied);
    KivFloat* design = MakeFloat(m.root.get(), "x", EvalMoment::DesignVar);
    PrepareForEvaluation(*m.root);
    constant->SetFloatElement(1, 0);
    design->SetFloatElement(1, 0);
    AFloatData two;
    const std::int32_t scalar[] = {-2};
    two.SetDimensions(scalar);
    two.SetDouble(2, 0);

    // Refused for constants and Denied members: -9 or a fatal error, and the data stays.
    struct Refusal {
        KivValue* value;
        bool throwFlag;
    };
    for (const Refusal& r : {Refusal{constant, false}, Refusal{denied, false}, Refusal{constant, true}}) {
        SCOPED_TRACE(r.value->GetName().GetView());
        int answer = 0;
        const auto [messageClass, text] =
            RaisedMessage([&] { answer = r.value->SetValue(&two, r.throwFlag); });
        EXPECT_EQ(messageClass, r.throwFlag ? "OBJ1" : "");
        if (!r.throwFlag) {
            EXPECT_EQ(answer, -9);
        }
        EXPECT_FALSE(r.value->WasSet());
    }
    EXPECT_DOUBLE_EQ(Scalar(*constant), 1.0);

    // Two Set Values and a Reset Value bring back the data from before the first.
    EXPECT_EQ(design->SetValue(&two, false), 0);
    two.SetDouble(3, 0);
    EXPECT_EQ(design->SetValue(&two, false), 0);
    EXPECT_TRUE(design->WasSet());
    EXPECT_DOUBLE_EQ(Scalar(*design), 3.0);
    design->ResetValue();
    EXPECT_FALSE(design->WasSet());
    EXPECT_DOUBLE_EQ(Scalar(*design), 1.0);
    design->ResetValue(); // nothing to reset
    EXPECT_DOUBLE_EQ(Scalar(*design), 1.0);
}

TEST(KivValue, SetValueBypassesTheExpressionUntilResetValue) {
    ValueModel m;
    KivFloat* x = MakeFloat(m.root.get(), "x", EvalMoment::DesignVar);
    KivFloat* y = MakeFloat(m.root.get(), "y", EvalMoment::NotDefinedDemand);
    DefineSum(m.expressions, y, {x}, 100);
    PrepareForEvaluation(*m.root);
    y->Evaluate(EvalMoment::DesignVar, false);
    EXPECT_DOUBLE_EQ(Scalar(*y), 100.0);
    EXPECT_TRUE(y->SetValueBreaksDependency());

    registrytest::LogCapture log;
    AFloatData seven;
    const std::int32_t scalar[] = {-2};
    seven.SetDimensions(scalar);
    seven.SetDouble(7, 0);
    EXPECT_EQ(y->SetValue(&seven, true), 0);
    EXPECT_FALSE(y->SetValueBreaksDependency()); // it is broken now
    y->Evaluate(EvalMoment::DesignVar, false);
    EXPECT_DOUBLE_EQ(Scalar(*y), 7.0);

    y->RunResetValueOperation();
    y->Evaluate(EvalMoment::DesignVar, false);
    EXPECT_DOUBLE_EQ(Scalar(*y), 100.0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("has broken symbolic dependency. ('Reset Value' to re-establish this dependency)"),
              std::string::npos);
    EXPECT_NE(text.find("KIVLANG INFO  R.y :  Resetting value and symbolic dependency."), std::string::npos);

    x->RunResetValueOperation(); // never set, no expression
    EXPECT_NE(log.Text().find("KIVLANG INFO  R.x :  Resetting value."), std::string::npos);
}

TEST(KivValue, FixedShapesRefuseDataOfAnotherShape) {
    auto root = MakeRoot("R");
    const MemberSpec spec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
    KivVec3 vec3(root.get(), Name("p"), spec);
    KivVector vector(root.get(), Name("v"), spec);
    KivFloat free(root.get(), Name("f"), spec);
    KivFloatVar scalar(root.get(), Name("s"), spec);

    auto vectorOf = [](int n) {
        auto data = std::make_unique<AFloatData>();
        data->SetVectorSize(n);
        for (int i = 0; i < n; ++i)
            data->SetDouble(i + 1, i);
        return data;
    };
    struct Case {
        KivValue* value;
        int size; // of the data offered, 0: a scalar
        bool accepted;
    };
    const Case cases[] = {
        {&vec3, 3, true}, {&vec3, 4, false}, {&vec3, 0, false},  {&vector, 4, true},  {&vector, 0, false},
        {&free, 4, true}, {&free, 0, true},  {&scalar, 0, true}, {&scalar, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value->GetName().GetView()) + " " + std::to_string(c.size));
        std::unique_ptr<AFloatData> data = vectorOf(c.size);
        if (c.size == 0) {
            const std::int32_t scalarShape[] = {-2};
            data->SetDimensions(scalarShape);
        }
        const std::string before = c.value->GetData()->ValueText();
        EXPECT_EQ(c.value->CanAssign(*data), c.accepted);
        EXPECT_EQ(c.value->SetValue(data.get(), false), c.accepted ? 0 : -1);
        EXPECT_EQ(c.value->WasSet(), c.accepted);
        EXPECT_EQ(c.value->GetData()->ValueText(), c.accepted ? data->ValueText() : before);
        if (!c.accepted) {
            EXPECT_THROW(c.value->AssignData(*data), ADataInitializationError);
        }
        c.value->ResetValue();
    }
    AIntData ints;
    ints.SetVectorSize(3);
    EXPECT_FALSE(vec3.CanAssign(ints)); // another element type
}

TEST(KivValue, EveryDeclaredShapeIsKeptHoweverManyTheProcessDeclares) {
    // More distinct shapes than a value can number: those beyond are kept apart by the value,
    // and every value answers its own shape and refuses data of any other.
    auto root = MakeRoot("R");
    constexpr int kShapes = 300;
    std::vector<KivFloat*> values;
    for (int k = 0; k < kShapes; ++k) {
        const std::int32_t sizes[] = {1000 + k, -2};
        values.push_back(
            new KivFloat(root.get(), Name(("v" + std::to_string(k)).c_str()), OptionalSpec(), sizes));
    }
    for (int k = 0; k < kShapes; ++k) {
        SCOPED_TRACE(k);
        const std::int32_t sizes[] = {1000 + k, -2};
        KivFloat& value = *values[static_cast<std::size_t>(k)];
        EXPECT_EQ(value.GetDeclaredShape(), ADimensions::Collect(sizes));
        AFloatData fitting;
        fitting.SetVectorSize(1000 + k);
        AFloatData longer;
        longer.SetVectorSize(1001 + k);
        EXPECT_TRUE(value.CanAssign(fitting));
        EXPECT_FALSE(value.CanAssign(longer));
    }
    // A value without a declared shape has the undefined one and takes data of any shape.
    KivValue plain(root.get(), Name("plain"), OptionalSpec());
    EXPECT_EQ(plain.GetDeclaredShape(), ADimensions::Undefined());
}

TEST(KivValue, DependenciesAddedTogetherEndAsIfAddedOneByOne) {
    // Each case adds a list of dependencies (by index into a pool of values, -1 for null) to a value
    // that holds `before` already: together, and one by one to a twin. Both end with the same
    // dependencies in the same order and the same computed source, duplicates, nulls, values with
    // a function and places beyond those a byte numbers included.
    auto root = MakeRoot("R");
    struct Owner {
        void Compute() {}
    } owner;
    constexpr int kPool = 400;
    std::vector<KivValue*> pool;
    for (int k = 0; k < kPool; ++k) {
        KivFloat* value = MakeFloat(root.get(), ("p" + std::to_string(k)).c_str(), EvalMoment::Const);
        // Every third value is computed by a function.
        if (k % 3 == 0)
            value->SetEvaluationFunction(&owner, &Owner::Compute);
        pool.push_back(value);
    }
    const auto range = [](int first, int count, int step) {
        std::vector<int> indices;
        for (int i = 0; i < count; ++i)
            indices.push_back(first + i * step);
        return indices;
    };
    // A list of 300 picks among the first 150 values (many picked twice), from a seeded generator.
    std::vector<int> repeated;
    std::mt19937 generator(20261220);
    std::uniform_int_distribution<int> pick(-1, 149);
    for (int i = 0; i < 300; ++i)
        repeated.push_back(pick(generator));
    struct Case {
        const char* name;
        std::vector<int> before;
        std::vector<int> added;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"a few, searched", {1, 2}, {3, 1, -1, 4}},
        {"many new ones", {}, range(0, 100, 1)},
        {"many, some listed before", range(0, 50, 2), range(0, 100, 1)},
        {"places beyond a byte", range(0, 260, 1), range(250, 120, 1)},
        {"the source listed before and added again", {0, 1, 2, 3}, range(4, 40, 1)},
        {"nulls and values twice",
         {-1, 5},
         {-1, 5, 6, 6, -1, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 5}},
        {"repeated picks", {}, repeated},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivFloat* together = MakeFloat(root.get(), ("t" + std::to_string(made)).c_str(), EvalMoment::Const);
        KivFloat* oneByOne = MakeFloat(root.get(), ("o" + std::to_string(made++)).c_str(), EvalMoment::Const);
        const auto at = [&pool](int index) {
            return index < 0 ? nullptr : pool[static_cast<std::size_t>(index)];
        };
        for (const int index : c.before) {
            together->AddValueDependency(at(index));
            oneByOne->AddValueDependency(at(index));
        }
        std::vector<KivValue*> added;
        for (const int index : c.added)
            added.push_back(at(index));
        together->AddValueDependencies(added);
        for (KivValue* value : added)
            oneByOne->AddValueDependency(value);
        EXPECT_EQ(together->GetDependencies().size(), oneByOne->GetDependencies().size());
        EXPECT_TRUE(std::equal(together->GetDependencies().begin(), together->GetDependencies().end(),
                               oneByOne->GetDependencies().begin(), oneByOne->GetDependencies().end()));
        EXPECT_EQ(together->GetComputedSource(), oneByOne->GetComputedSource());
    }
}

TEST(KivValue, TheComputedSourceIsTheLastValueWithAFunctionAddedWhereverItStands) {
    auto root = MakeRoot("R");
    struct Owner {
        void Compute() {}
    } owner;
    KivFloat* first = MakeFloat(root.get(), "first", EvalMoment::Const);
    KivFloat* last = MakeFloat(root.get(), "last", EvalMoment::Const);
    first->SetEvaluationFunction(&owner, &Owner::Compute);
    last->SetEvaluationFunction(&owner, &Owner::Compute);
    ModelTextOptions expressionOnly;
    expressionOnly.value = 0;
    expressionOnly.expression = 1;
    expressionOnly.dependencies = 0;

    // Far down a long list of dependencies, and again when a dependency listed before is added
    // again: the one added last is the source.
    KivFloat* v = MakeFloat(root.get(), "v", EvalMoment::Const);
    EXPECT_EQ(v->GetComputedSource(), nullptr);
    v->AddValueDependency(first);
    for (int k = 0; k < 300; ++k)
        v->AddValueDependency(MakeFloat(root.get(), ("d" + std::to_string(k)).c_str(), EvalMoment::Const));
    EXPECT_EQ(v->GetComputedSource(), first);
    v->AddValueDependency(last);
    EXPECT_EQ(v->GetComputedSource(), last);
    v->AddValueDependency(first);
    EXPECT_EQ(v->GetComputedSource(), first);
    EXPECT_EQ(v->GetDependencies().size(), 302u);

    // A forgotten declaration drops the dependencies but not the source: the value still counts
    // as computed by a function.
    KivFloat* w = MakeFloat(root.get(), "w", EvalMoment::Const);
    w->AddValueDependency(first);
    EXPECT_EQ(w->GetDefinitionText(expressionOnly), "UpdateFunction ");
    for (KivFloat* value : {v, w}) {
        KivValue* source = value->GetComputedSource();
        value->ForgetDeclarationScope();
        EXPECT_TRUE(value->GetDependencies().empty());
        EXPECT_EQ(value->GetComputedSource(), source);
        EXPECT_EQ(value->GetDefinitionText(expressionOnly), "UpdateFunction ");
    }
}

TEST(KivValue, SetValueFromExpressionWritesTheNewData) {
    ValueModel m;
    KivFloat* x = MakeFloat(m.root.get(), "x", EvalMoment::DesignVar);
    TestExpression expression(
        x, {}, [](KivValue& v) { v.SetFloatElement(42, 0); }, "42");
    x->SetValueFromExpression(expression);
    EXPECT_EQ(expression.links, 1);
    EXPECT_EQ(expression.evaluations, 1);
    EXPECT_DOUBLE_EQ(Scalar(*x), 42.0);
    EXPECT_TRUE(x->WasSet());
    KivFloat* k = MakeFloat(m.root.get(), "k", EvalMoment::Const);
    k->UpdateValidEvaluationMoment();
    EXPECT_EQ(RaisedMessage([&] { k->SetValueFromExpression(expression); }).name, "OBJ1");
}

TEST(KivValue, SetValueOperationAsksUntilTheTextIsAccepted) {
    auto root = MakeRoot("R");
    KivFloat* x = MakeFloat(root.get(), "x", EvalMoment::DesignVar);
    x->SetFloatElement(1.5, 0);

    struct Attempt {
        std::string answer; // what the user types; "" cancels
        std::string parse;  // "ok", "reject" or "message"
    };
    struct Case {
        const char* title;
        std::vector<Attempt> attempts;
        double result;
        std::vector<std::string> errors;   // the error text shown with each input box
        std::vector<std::string> defaults; // the answer offered with each input box
        std::vector<std::string> boxes;    // message boxes
    };
    const Case cases[] = {
        {"accepted", {{"2.5", "ok"}}, 2.5, {""}, {"1.5"}, {}},
        {"cancelled", {{"", "ok"}}, 1.5, {""}, {"1.5"}, {}},
        {"rejected",
         {{"abc", "reject"}},
         1.5,
         {""},
         {"1.5"},
         {"Error : Set value is not allowed for given model running state."}},
        {"a message, then accepted",
         {{"oops", "message"}, {"3", "ok"}},
         3.0,
         {"", "ERROR(PRS11) :     :   'bad value text' unexpected\n"},
         {"1.5", "1.5"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        x->ResetValue();
        std::size_t attempt = 0;
        std::vector<std::string> errors, defaults, boxes;
        const AToken badToken(261, "bad value text", ACollectedStr::Empty(), 0);
        KivSetValueDialog dialog;
        dialog.inputBox = [&](const std::string& title, const std::string& second, const std::string& prompt,
                              const std::string& error, std::string& answer) {
            EXPECT_EQ(title, "Edit Value");
            EXPECT_EQ(prompt, "x =");
            errors.push_back(error);
            defaults.push_back(answer);
            answer = c.attempts[attempt].answer;
            return !answer.empty();
        };
        dialog.messageBox = [&](const std::string& text) { boxes.push_back(text); };
        dialog.parse = [&](const std::string& text, KivValue& value, AData& target) {
            const std::string how = c.attempts[attempt++].parse;
            if (how == "message")
                throw AError_TokenUnexpected(&badToken);
            return how == "ok" ? target.ElementFromText(text, 0) : -1;
        };
        x->RunSetValueOperation(nullptr, dialog);
        EXPECT_DOUBLE_EQ(Scalar(*x), c.result);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(defaults, c.defaults);
        EXPECT_EQ(boxes, c.boxes);
    }

    // Given data is set at once, without asking.
    AFloatData given;
    const std::int32_t scalar[] = {-2};
    given.SetDimensions(scalar);
    given.SetDouble(9, 0);
    x->RunSetValueOperation(&given, KivSetValueDialog{});
    EXPECT_DOUBLE_EQ(Scalar(*x), 9.0);
}

TEST(KivValue, DefinitionTexts) {
    ValueModel m;
    KivIntArray* sum = new KivIntArray(m.root.get(), Name("sum"), OptionalSpec());
    KivIntArray* xv = new KivIntArray(m.root.get(), Name("x"), OptionalSpec());
    KivIntArray* yv = new KivIntArray(m.root.get(), Name("y"), OptionalSpec());
    sum->GetData()->SetVectorSize(2);
    sum->Data()[0] = 4;
    sum->Data()[1] = 6;
    TestExpression expression(
        sum, {xv, yv}, [](KivValue&) {}, "x + y");
    sum->SetDefiningExpression(&expression);
    sum->CollectDependencies();
    KivFloat* plain = MakeFloat(m.root.get(), "plain", EvalMoment::Const);
    struct Owner {
        void Compute() {}
    } owner;
    KivFloat* computed = MakeFloat(m.root.get(), "computed", EvalMoment::Const);
    computed->SetEvaluationFunction(&owner, &Owner::Compute);

    struct Case {
        const KivValue* value;
        int valuePart, expressionPart, dependencyPart;
        const char* text;
    };
    const Case cases[] = {
        {sum, 1, 1, 1, "{4, 6};  = x + y;  = f ( R.x , R.y )"},
        {sum, 1, 0, 0, "{4, 6}"},
        {sum, 0, 1, 1, "x + y;  = f ( R.x , R.y )"},
        {plain, 1, 1, 1, "0;  = NoExpression ;  = const"},
        {computed, 0, 1, 0, "UpdateFunction "},
        {plain, 0, 0, 1, "const"},
    };
    for (const Case& c : cases) {
        ModelTextOptions options;
        options.value = c.valuePart;
        options.expression = c.expressionPart;
        options.dependencies = c.dependencyPart;
        EXPECT_EQ(c.value->GetDefinitionText(options), c.text);
    }

    std::ostringstream xml;
    plain->WriteXmlDumpValue(xml, 1);
    EXPECT_EQ(xml.str(), "    <Val>NOT GIVEN YET!</Val>\n");

    KivMat33 matrix(m.root.get(), Name("M"), OptionalSpec());
    std::string subscripts;
    matrix.WriteElementSubscript(subscripts, 5);
    const std::int32_t list[] = {7, 0, 12};
    AppendSubscripts(subscripts, list, 2);
    EXPECT_EQ(subscripts, "[1][2][7][0]");
}

TEST(KivValue, ForgetDeclarationScopeReturnsToTheUnlinkedState) {
    ValueModel m;
    KivFloat* x = MakeFloat(m.root.get(), "x", EvalMoment::Const);
    KivFloat* y = MakeFloat(m.root.get(), "y", EvalMoment::Const);
    y->SetFloatElement(3, 0);
    y->RememberInitialData();
    DefineSum(m.expressions, y, {x}, 1);
    PrepareForEvaluation(*m.root);
    y->Evaluate(EvalMoment::Const, true);
    EXPECT_DOUBLE_EQ(Scalar(*y), 1.0);

    y->ForgetDeclarationScope();
    EXPECT_DOUBLE_EQ(Scalar(*y), 3.0);
    EXPECT_EQ(y->GetDefiningExpression(), nullptr);
    EXPECT_TRUE(y->GetDependencies().empty());
    EXPECT_FALSE(y->IsEvaluated());
}

namespace {

// A folder whose values are computed by operations of its own, counting which of its values ran.
struct CountingOwner : KivFolder {
    CountingOwner(KivFolder* owner, const char* name) : KivFolder(owner, Name(name), DeclaredSpec()) {}
    void CountFirst() { ++first; }
    void CountSecond() { ++second; }
    int first = 0;
    int second = 0;
};

} // namespace

TEST(KivValue, EvaluationFunctionsOfTheOwnerRunOnTheValuesOwnOwner) {
    auto root = MakeRoot("R");
    auto* a = new CountingOwner(root.get(), "A");
    auto* b = new CountingOwner(root.get(), "B");
    // Values of two folders computed by the same operations of their owners, and one computed
    // by an operation of a folder that is not its owner.
    KivFloat* a1 = MakeFloat(a, "a1", EvalMoment::Const);
    KivFloat* a2 = MakeFloat(a, "a2", EvalMoment::Const);
    KivFloat* b1 = MakeFloat(b, "b1", EvalMoment::Const);
    KivFloat* elsewhere = MakeFloat(b, "elsewhere", EvalMoment::Const);
    a1->SetEvaluationFunction(a, &CountingOwner::CountFirst);
    a2->SetEvaluationFunction(a, &CountingOwner::CountSecond);
    b1->SetEvaluationFunction(b, &CountingOwner::CountFirst);
    elsewhere->SetEvaluationFunction(a, &CountingOwner::CountSecond);
    for (KivFloat* value : {a1, a2, b1, elsewhere})
        EXPECT_TRUE(value->HasEvaluationFunction());
    PrepareForEvaluation(*root);

    const struct {
        KivFloat* value;
        int aFirst, aSecond, bFirst, bSecond;
    } cases[] = {{a1, 1, 0, 0, 0}, {b1, 1, 0, 1, 0}, {a2, 1, 1, 1, 0}, {elsewhere, 1, 2, 1, 0}};
    for (const auto& c : cases) {
        c.value->Evaluate(EvalMoment::Const, true);
        EXPECT_TRUE(c.value->IsEvaluated()) << c.value->GetName().GetView();
        EXPECT_EQ(a->first, c.aFirst) << c.value->GetName().GetView();
        EXPECT_EQ(a->second, c.aSecond) << c.value->GetName().GetView();
        EXPECT_EQ(b->first, c.bFirst) << c.value->GetName().GetView();
        EXPECT_EQ(b->second, c.bSecond) << c.value->GetName().GetView();
    }

    // Another operation replaces the first; a value reset and evaluated again runs it.
    a1->SetEvaluationFunction(a, &CountingOwner::CountSecond);
    a1->ClearEvaluated();
    a1->Evaluate(EvalMoment::Const, true);
    EXPECT_EQ(a->first, 1);
    EXPECT_EQ(a->second, 3);
}

TEST(KivValue, DependencyListsAndOutputLinks) {
    auto root = MakeRoot("R");
    KivFloat* v = MakeFloat(root.get(), "v", EvalMoment::Const);
    KivFloat* a = MakeFloat(root.get(), "a", EvalMoment::Const);
    KivFloat* source = MakeFloat(root.get(), "source", EvalMoment::Const);
    struct Owner {
        void Compute() {}
    } owner;
    source->SetEvaluationFunction(&owner, &Owner::Compute);
    KivFolder* folder = MakeFolder(root.get(), "F");

    v->AddDependency(a);
    v->AddDependency(a);
    v->AddValueDependency(source);
    v->AddDependency(folder); // an object that is not a value
    v->AddRefDependency(a);   // a dependency already
    EXPECT_EQ(v->GetDependencies(), (std::vector<KivObject*>{a, source, folder}));
    EXPECT_TRUE(v->GetReferencedObjects().empty());
    EXPECT_EQ(v->GetComputedSource(), source);
    EXPECT_EQ(KivValue::DynamicCast(static_cast<KivObject*>(a)), a);
    EXPECT_EQ(KivValue::DynamicCast(static_cast<KivObject*>(folder)), nullptr);
    v->Evaluate(EvalMoment::Const, true); // the folder among the dependencies is not evaluated
    EXPECT_TRUE(v->IsEvaluated());

    KivFolder* output = MakeFolder(root.get(), "Out");
    EXPECT_FALSE(v->HasOutputLink(output));
    EXPECT_EQ(v->GetOutputLink(output), nullptr);
    EXPECT_FALSE(v->HasOutputLinks());
    // A folder that looked at the value and left it out records nothing.
    KivFolder* passedBy = MakeFolder(root.get(), "PassedBy");
    v->SetOutputLink(passedBy, nullptr);
    EXPECT_TRUE(v->HasOutputLink(passedBy));
    EXPECT_FALSE(v->HasOutputLinks());
    v->SetOutputLink(output, folder);
    EXPECT_TRUE(v->HasOutputLink(output));
    EXPECT_EQ(v->GetOutputLink(output), folder);
    EXPECT_TRUE(v->HasOutputLinks());
    EXPECT_FALSE(a->HasOutputLinks());
}

// A value keeps its output links, each with its companion, whichever of its parts it has when a
// link is set or gains afterwards; a link set again changes its companion alone, to none as well.
TEST(KivValue, OutputLinksStayWhateverPartsTheValueGains) {
    enum Step { LinkFirst, LinkSecond, RelinkFirst, GainParts, NamedByText };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"one link", {LinkFirst}},
        {"one link set again", {LinkFirst, RelinkFirst}},
        {"one link, then the value's parts", {LinkFirst, GainParts}},
        {"the value's parts, then a link", {GainParts, LinkFirst}},
        {"two links", {LinkFirst, LinkSecond}},
        {"two links, the first set again", {LinkFirst, LinkSecond, RelinkFirst}},
        {"a link set again, the value's parts, a second link",
         {LinkFirst, RelinkFirst, GainParts, LinkSecond}},
        {"one link left out twice", {LinkFirst, LinkFirst}},
        {"one link set again, then left out", {LinkFirst, RelinkFirst, LinkFirst}},
        {"one link left out twice, then the value's parts", {LinkFirst, LinkFirst, GainParts}},
        {"a second link, then the first left out", {LinkSecond, LinkFirst}},
        {"two links, the first set again, then left out", {LinkFirst, LinkSecond, RelinkFirst, LinkFirst}},
        {"named by the text, one link left out", {NamedByText, LinkFirst}},
        {"named by the text, one link left out, then set again", {NamedByText, LinkFirst, RelinkFirst}},
        {"named by the text, one link left out, a second link", {NamedByText, LinkFirst, LinkSecond}},
        {"named by the text, a second link, the first left out", {NamedByText, LinkSecond, LinkFirst}},
        {"one link left out, named by the text, the value's parts", {LinkFirst, NamedByText, GainParts}},
        {"named by the text, one link left out twice, the value's parts",
         {NamedByText, LinkFirst, LinkFirst, GainParts}},
        {"named by the text, one link set again, then left out",
         {NamedByText, LinkFirst, RelinkFirst, LinkFirst}},
    };
    auto* record = reinterpret_cast<ANameScopeRecord*>(0x10); // addresses to compare, never used
    auto* scope = reinterpret_cast<ANameScope*>(0x20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = MakeRoot("R");
        KivFloat* v = MakeFloat(root.get(), "v", EvalMoment::Const);
        KivFloat* referred = MakeFloat(root.get(), "referred", EvalMoment::Const);
        KivFolder* first = MakeFolder(root.get(), "First");
        KivFolder* second = MakeFolder(root.get(), "Second");
        KivFolder* never = MakeFolder(root.get(), "Never");
        KivFolder* firstCompanion = MakeFolder(root.get(), "FirstCompanion");
        KivFolder* secondCompanion = MakeFolder(root.get(), "SecondCompanion");
        KivObject* expectedFirst = nullptr;
        bool linkedFirst = false, linkedSecond = false, gained = false, named = false;
        for (const Step step : c.steps) {
            switch (step) {
            case LinkFirst: // looked at and left out
                v->SetOutputLink(first, nullptr);
                linkedFirst = true;
                expectedFirst = nullptr;
                break;
            case LinkSecond:
                v->SetOutputLink(second, secondCompanion);
                linkedSecond = true;
                break;
            case RelinkFirst:
                v->SetOutputLink(first, firstCompanion);
                expectedFirst = firstCompanion;
                break;
            case GainParts:
                v->AddRefDependency(referred);
                gained = true;
                break;
            case NamedByText:
                v->AttachScope(record, scope, 1);
                named = true;
                break;
            }
        }
        EXPECT_EQ(v->GetConstructionScope(), named ? record : nullptr);
        EXPECT_EQ(v->GetConstructingScope(), named ? scope : nullptr);
        EXPECT_EQ(v->HasOutputLink(first), linkedFirst);
        EXPECT_EQ(v->GetOutputLink(first), expectedFirst);
        EXPECT_EQ(v->HasOutputLink(second), linkedSecond);
        EXPECT_EQ(v->GetOutputLink(second), linkedSecond ? secondCompanion : nullptr);
        EXPECT_FALSE(v->HasOutputLink(never));
        EXPECT_EQ(v->GetOutputLink(never), nullptr);
        EXPECT_EQ(v->HasOutputLinks(), expectedFirst != nullptr || linkedSecond);
        EXPECT_EQ(v->GetReferencedObjects(),
                  gained ? std::vector<KivObject*>{referred} : std::vector<KivObject*>{});
        EXPECT_FALSE(referred->HasOutputLinks());
    }
}

// A value reads its dependencies as values wherever an object that is no value, or a null,
// stands among them: their moments decide its own, they are evaluated first, and a cycle through
// them is found; once the declaration is forgotten the list starts afresh.
TEST(KivValue, DependenciesThatAreNoValuesWhereverTheyStand) {
    enum Entry { Design, Folder, Null, Constant };
    struct Case {
        const char* name;
        std::vector<Entry> order;
    };
    const Case cases[] = {
        {"values only", {Design, Constant}},
        {"no value first", {Folder, Design, Constant}},
        {"no value between the values", {Constant, Folder, Design}},
        {"no value and null last", {Design, Constant, Folder, Null}},
        {"null before the no value", {Null, Folder, Constant, Design}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = MakeRoot("R");
        KivFloat* v = MakeFloat(root.get(), "v", EvalMoment::Const);
        KivFloat* design = MakeFloat(root.get(), "design", EvalMoment::DesignVar);
        KivFloat* constant = MakeFloat(root.get(), "k", EvalMoment::Const);
        KivFolder* folder = MakeFolder(root.get(), "F");
        std::vector<KivObject*> expected;
        for (const Entry entry : c.order) {
            KivObject* object = entry == Design     ? static_cast<KivObject*>(design)
                                : entry == Constant ? static_cast<KivObject*>(constant)
                                : entry == Folder   ? static_cast<KivObject*>(folder)
                                                    : nullptr;
            v->AddDependency(object);
            expected.push_back(object);
        }
        EXPECT_EQ(v->GetDependencies(), expected);
        EXPECT_EQ(v->GetEvaluationMoment(), EvalMoment::DesignVar) << "the design variable decides";
        v->Evaluate(EvalMoment::DesignVar, true);
        EXPECT_TRUE(v->IsEvaluated());
        EXPECT_TRUE(design->IsEvaluated());
        EXPECT_TRUE(constant->IsEvaluated());

        design->AddDependency(v);
        std::vector<const KivValue*> path;
        EXPECT_TRUE(KivValue::FindDependencyCycle(v, path));
        EXPECT_EQ(path, (std::vector<const KivValue*>{v, design}));
        v->ResetCircularMark();
        design->ResetCircularMark();
        EXPECT_EQ(RaisedMessage([&] { v->CheckCircularDependency(); }).name, "PRS7");

        v->ForgetDeclarationScope();
        EXPECT_TRUE(v->GetDependencies().empty());
        EXPECT_FALSE(KivValue::FindDependencyCycle(v, path));
        v->AddDependency(constant);
        v->AddDependency(design);
        EXPECT_TRUE(KivValue::FindDependencyCycle(v, path));
        EXPECT_EQ(path, (std::vector<const KivValue*>{v, design}));
    }
}

TEST(AKivUpdateEngine, RunsEachPairOnceInRegistrationOrder) {
    struct Part {
        std::vector<std::string>* journal;
        std::string name;
        void First() { journal->push_back(name + ".first"); }
        void Second() { journal->push_back(name + ".second"); }
    };
    std::vector<std::string> journal;
    Part a{&journal, "a"}, b{&journal, "b"};
    AKivUpdateEngine engine;
    engine.Register(&a, &Part::Second);
    engine.Register(&b, &Part::First);
    engine.Register(&a, &Part::Second); // the same pair again
    engine.Register(&a, &Part::First);
    EXPECT_EQ(engine.GetCount(), 3u);
    engine.Run();
    EXPECT_EQ(journal, (std::vector<std::string>{"a.second", "b.first", "a.first"}));
}

TEST(AKivUpdateEngine, FittedToItsCountKeepsItsPairsAndTakesMore) {
    // Two kinds of call and a hint make the engine keep every list it has; fitted between
    // registrations, it still knows each pair, takes new ones behind them and runs them in order.
    struct Part {
        std::vector<int>* journal;
        int number;
        void First() { journal->push_back(2 * number); }
        void Second() { journal->push_back(2 * number + 1); }
    };
    std::vector<int> journal;
    std::vector<Part> parts;
    for (int i = 0; i < 40; ++i)
        parts.push_back(Part{&journal, i});
    const int hint = 0;
    AKivUpdateEngine engine;
    std::vector<int> expected;
    for (Part& part : parts) {
        engine.Register(&part, &Part::First);
        expected.push_back(2 * part.number);
    }
    engine.Register(&parts[3], &Part::Second, nullptr, &hint);
    expected.push_back(7);
    engine.FitToCount();
    for (Part& part : parts) {
        engine.Register(&part, &Part::First); // known: not taken again
        engine.Register(&part, &Part::Second, nullptr, &hint);
        if (part.number != 3)
            expected.push_back(2 * part.number + 1);
    }
    engine.FitToCount();
    EXPECT_EQ(engine.GetCount(), 80u);
    engine.Run();
    EXPECT_EQ(journal, expected);
}

TEST(AKivUpdateEngine, FittedToItsCountKnowsItsCallbacksWithoutAnObjectToo) {
    // Callbacks bound to no object, between pairs of objects: fitted, the engine still tells each
    // one registered already, of either kind, and takes the new ones behind the others.
    struct Loose final : KivBoundCallback {
        Loose(std::vector<int>* journal, int number) : journal(journal), number(number) {}
        void Invoke() const override { journal->push_back(number); }
        bool IsSame(const KivBoundCallback& other) const override {
            const auto* loose = dynamic_cast<const Loose*>(&other);
            return loose != nullptr && loose->number == number;
        }
        const void* GetBoundObject() const override { return nullptr; }
        std::vector<int>* journal;
        int number;
    };
    struct Part {
        std::vector<int>* journal;
        int number;
        void Note() { journal->push_back(number); }
    };
    std::vector<int> journal;
    Part first{&journal, 1}, second{&journal, 2};
    AKivUpdateEngine engine;
    const auto loose = [&journal](int number) { return std::make_unique<Loose>(&journal, number); };
    engine.Register(&first, &Part::Note);
    engine.Register(loose(10));
    engine.Register(loose(11));
    engine.Register(&second, &Part::Note);
    engine.FitToCount();
    engine.Register(loose(11)); // known: not taken again
    engine.Register(&first, &Part::Note);
    engine.Register(loose(12));
    engine.FitToCount();
    engine.Register(loose(10));
    engine.Register(loose(12));
    engine.Register(&second, &Part::Note);
    EXPECT_EQ(engine.GetCount(), 5u);
    engine.Run();
    EXPECT_EQ(journal, (std::vector<int>{1, 10, 11, 2, 12}));
}

TEST(AKivUpdateEngine, ManyObjectsWithSeveralOperationsEachKeepEveryPairOnce) {
    // Far more objects than the engine's table starts with, each registered with two of three
    // operations in turn and then everything again: the pairs known stay known as the table grows.
    struct Part {
        std::vector<int>* journal;
        int number;
        void First() { journal->push_back(3 * number); }
        void Second() { journal->push_back(3 * number + 1); }
        void Third() { journal->push_back(3 * number + 2); }
    };
    using Operation = void (Part::*)();
    const Operation operations[] = {&Part::First, &Part::Second, &Part::Third};
    std::vector<int> journal;
    std::vector<Part> parts;
    for (int i = 0; i < 300; ++i)
        parts.push_back(Part{&journal, i});
    AKivUpdateEngine engine;
    std::vector<int> expected;
    for (int round = 0; round < 2; ++round)
        for (int turn = 0; turn < 2; ++turn)
            for (Part& part : parts) {
                // Part i takes operations i % 3 and (i + 1) % 3, the second after every part's first.
                const int which = (part.number + turn) % 3;
                engine.Register(&part, operations[which]);
                if (round == 0)
                    expected.push_back(3 * part.number + which);
            }
    EXPECT_EQ(engine.GetCount(), 600u);
    engine.Run();
    EXPECT_EQ(journal, expected);
}

TEST(AKivUpdateEngine, CallsVirtualOperationsOfTheObjectsClassAndBoundCallbacksInOrder) {
    struct Base {
        virtual ~Base() = default;
        std::vector<std::string>* journal = nullptr;
        virtual void Update() { journal->push_back("base"); }
    };
    struct Derived : Base {
        void Update() override { journal->push_back("derived"); }
    };
    struct Other {
        std::vector<std::string>* journal;
        void Note() { journal->push_back("other"); }
    };
    std::vector<std::string> journal;
    Base base;
    Derived derived;
    base.journal = derived.journal = &journal;
    Other other{&journal};
    AKivUpdateEngine engine;
    engine.Register(static_cast<Base*>(&derived), &Base::Update);
    engine.Register(KivBoundCallback::Bind(&other, &Other::Note));
    engine.Register(&base, &Base::Update, &base);
    // The same pair through a bound callback is known already.
    engine.Register(KivBoundCallback::Bind(static_cast<Base*>(&derived), &Base::Update));
    EXPECT_EQ(engine.GetCount(), 3u);
    engine.Run();
    engine.Run();
    EXPECT_EQ(journal, (std::vector<std::string>{"derived", "other", "base", "derived", "other", "base"}));
}

TEST(AKivUpdateEngine, OperationsNamedAtCompileTimeRunAsThroughTheirPointers) {
    // A virtual operation called through the base class and a plain one, on two objects; the
    // states are stamps, so that a skipping run passes by the pairs whose stamp is current.
    struct Base {
        virtual ~Base() = default;
        std::vector<std::string>* journal = nullptr;
        std::string name;
        std::uint64_t stamp = 0;
        virtual void Update() { journal->push_back(name + ".base"); }
        void Note() { journal->push_back(name + ".note"); }
    };
    struct Derived : Base {
        void Update() override { journal->push_back(name + ".derived"); }
    };
    struct Case {
        const char* what;
        // How each of the four pairs registers: true named at compile time, false by pointer.
        std::vector<bool> named;
        bool skipping;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"by pointer", {false, false, false, false}, false, {"d.derived", "b.note", "b.base", "d.note"}},
        {"named", {true, true, true, true}, false, {"d.derived", "b.note", "b.base", "d.note"}},
        {"mixed", {true, false, false, true}, false, {"d.derived", "b.note", "b.base", "d.note"}},
        {"named, skipping", {true, true, true, true}, true, {"d.derived", "b.base", "d.note"}},
        {"mixed, skipping", {false, true, true, false}, true, {"d.derived", "b.base", "d.note"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::string> journal;
        Base base;
        Derived derived;
        base.journal = derived.journal = &journal;
        base.name = "b";
        derived.name = "d";
        // The base's stamp is current, the derived object's stale.
        const std::uint64_t current = 7;
        base.stamp = current;
        derived.stamp = 3;
        const bool skipping = test.skipping;
        Base* const viaBase = &derived;
        AKivUpdateEngine engine;
        const auto enter = [&](bool named, auto pointerForm, auto namedForm) {
            if (named)
                namedForm();
            else
                pointerForm();
        };
        enter(
            test.named[0], [&] { engine.Register(viaBase, &Base::Update, &derived.stamp); },
            [&] { engine.Register<&Base::Update>(viaBase, &derived.stamp); });
        enter(
            test.named[1], [&] { engine.Register(&base, &Base::Note, &base.stamp); },
            [&] { engine.Register<&Base::Note>(&base, &base.stamp); });
        enter(
            test.named[2], [&] { engine.Register(&base, &Base::Update); },
            [&] { engine.Register<&Base::Update>(&base); });
        enter(
            test.named[3], [&] { engine.Register(viaBase, &Base::Note, &derived.stamp, &base.stamp); },
            [&] { engine.Register<&Base::Note>(viaBase, &derived.stamp, &base.stamp); });
        // Each pair again the other way: known already.
        engine.Register<&Base::Update>(viaBase);
        engine.Register(&base, &Base::Note);
        engine.Register(&base, &Base::Update, &base.stamp);
        engine.Register<&Base::Note>(viaBase);
        EXPECT_EQ(engine.GetCount(), 4u);
        engine.SkipWhenStateIs(&current, &skipping);
        engine.Run();
        EXPECT_EQ(journal, test.expected);
    }
}

TEST(AKivUpdateEngine, PassesByThePairsWhoseStateIsCurrentWhileSkippingIsOn) {
    // Parts whose state is a stamp, as a measure's Jacobian stamp: an update makes it current.
    struct Part {
        std::uint64_t stamp = 0;
        std::vector<std::string>* journal = nullptr;
        const std::uint64_t* current = nullptr;
        std::string name;
        void Update() {
            journal->push_back(name);
            stamp = *current;
        }
    };
    std::uint64_t current = 5;
    bool skipping = true;
    std::vector<std::string> journal;
    Part a{5, &journal, &current, "a"}, b{4, &journal, &current, "b"}, c{5, &journal, &current, "c"};
    Part plain{5, &journal, &current, "plain"};
    AKivUpdateEngine engine;
    engine.Register(&a, &Part::Update, &a.stamp);
    engine.Register(&b, &Part::Update, &b.stamp);
    engine.Register(&plain, &Part::Update); // no state: always run
    engine.Register(&c, &Part::Update, &c.stamp);
    struct Case {
        const char* what;
        bool skipping;
        std::uint64_t current;
        std::vector<std::string> expected;
    };
    // The cases run one after the other on the same parts: each run makes its parts current.
    const std::vector<Case> cases = {
        {"only the stale state and the pair without one", true, 5, {"b", "plain"}},
        {"everything current", true, 5, {"plain"}},
        {"a new stamp makes every state stale", true, 6, {"a", "b", "plain", "c"}},
        {"switched off: every pair", false, 6, {"a", "b", "plain", "c"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        skipping = test.skipping;
        current = test.current;
        journal.clear();
        engine.SkipWhenStateIs(&current, &skipping);
        engine.Run();
        EXPECT_EQ(journal, test.expected);
    }
    // Without a stamp to compare with, the run calls every pair.
    journal.clear();
    engine.SkipWhenStateIs(nullptr, &skipping);
    skipping = true;
    engine.Run();
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "plain", "c"}));
}

TEST(AKivUpdateEngine, EnginesOfAnyLengthCallTheStalePairsThoseWithoutStateAndWhatACallLeavesStale) {
    // A pattern names each pair's part by its place ('a' the first): 'c' current, 's' stale, 'n'
    // registered without a state, 'm' stale, and its call moves the current stamp on, 'o' stale,
    // and its call switches the skipping off. The run asks for states some pairs ahead, two at a
    // time, and the last pairs without asking: stale pairs at every kind of place are called.
    struct Part {
        std::uint64_t stamp = 0;
        char kind = 'c';
        char name = 'a';
        std::string* journal = nullptr;
        std::uint64_t* current = nullptr;
        bool* skipping = nullptr;
        void Update() {
            *journal += name;
            if (kind == 'm')
                ++*current;
            if (kind == 'o')
                *skipping = false;
        }
    };
    struct Case {
        const char* what;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"every state current", "cccccccccccccccccccc", ""},
        {"stale at even and odd places and among the last", "ccsccscccccccsccccss", "cfnst"},
        {"pairs without a state first, between and last", "nccccccccccncccccccn", "alt"},
        {"pairs without a state beside stale ones", "cncsccccccccccccccnc", "bds"},
        {"a call that moves the stamp on", "ccccmccccccccccccccc", "efghijklmnopqrst"},
        {"a call that switches the skipping off", "ccsccccccocccccccccc", "cjklmnopqrst"},
        {"fewer pairs than the run looks ahead", "cscn", "bd"},
        {"an odd count", "ccccsccccccsc", "el"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string journal;
        std::uint64_t current = 10;
        bool skipping = true;
        const std::string pattern = c.pattern;
        std::vector<Part> parts(pattern.size());
        AKivUpdateEngine engine;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            Part& part = parts[i];
            part.kind = pattern[i];
            part.name = static_cast<char>('a' + i);
            part.stamp = part.kind == 'c' ? current : current - 1;
            part.journal = &journal;
            part.current = &current;
            part.skipping = &skipping;
            if (part.kind == 'n')
                engine.Register(&part, &Part::Update);
            else
                engine.Register(&part, &Part::Update, &part.stamp);
        }
        engine.SkipWhenStateIs(&current, &skipping);
        engine.Run();
        EXPECT_EQ(journal, c.expected);
    }
}

TEST(AKivUpdateEngine, ReadsTheCurrentStampAnewForEveryPair) {
    // The first pair moves the stamp on: the pairs after it compare with the new one, as their
    // own operations would.
    std::uint64_t current = 1;
    bool skipping = true;
    std::vector<std::string> journal;
    struct Part {
        std::uint64_t stamp;
        std::vector<std::string>* journal;
        std::uint64_t* current;
        std::string name;
        void Update() {
            journal->push_back(name);
            if (name == "mover")
                ++*current;
        }
    };
    Part mover{0, &journal, &current, "mover"}, old{1, &journal, &current, "old"},
        fresh{2, &journal, &current, "fresh"};
    AKivUpdateEngine engine;
    engine.Register(&mover, &Part::Update, &mover.stamp);
    engine.Register(&old, &Part::Update, &old.stamp);
    engine.Register(&fresh, &Part::Update, &fresh.stamp);
    engine.SkipWhenStateIs(&current, &skipping);
    engine.Run();
    EXPECT_EQ(journal, (std::vector<std::string>{"mover", "old"}));
}

TEST(AKivUpdateEngine, ReadsTheSwitchAnewAfterEveryCall) {
    // A call that turns the switch off or on: the pairs after it are judged by the switch as it is
    // then, as their own operations would read it.
    struct Part {
        std::uint64_t stamp;
        std::vector<std::string>* journal;
        bool* skipping;
        int turn; // 0 nothing, 1 switch off, 2 switch on
        std::string name;
        void Update() {
            journal->push_back(name);
            if (turn != 0)
                *skipping = turn == 2;
        }
    };
    struct Case {
        const char* what;
        bool skipping;
        int turn;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"switched off by the first call", true, 1, {"turner", "current", "stale", "also current"}},
        // A run begun with the switch off calls every pair.
        {"switched on by the first call", false, 2, {"turner", "current", "stale", "also current"}},
        {"switched off and on again", true, 2, {"turner", "stale"}},
        {"left as it is", true, 0, {"turner", "stale"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t current = 7;
        bool skipping = c.skipping;
        std::vector<std::string> journal;
        // The turner's state is stale, so that it is called also while skipping.
        Part turner{6, &journal, &skipping, c.turn, "turner"}, now{7, &journal, &skipping, 0, "current"},
            stale{3, &journal, &skipping, 0, "stale"}, also{7, &journal, &skipping, 0, "also current"};
        AKivUpdateEngine engine;
        for (Part* part : {&turner, &now, &stale, &also})
            engine.Register(part, &Part::Update, &part->stamp);
        engine.SkipWhenStateIs(&current, &skipping);
        engine.Run();
        EXPECT_EQ(journal, c.expected);
    }
}

TEST(AKivUpdateEngine, RunsPairsOfSeveralOperationsInOrderWithAndWithoutSkipping) {
    // Parts with three operations; a pattern names the operation of each registered pair ('a',
    // 'b', 'c' members, 'x' a bound callback), the pair going to part i % parts. The engine keeps
    // a single way of calling while all pairs share one operation and one per pair from the first
    // other one on: the order and the skipping stay the same either way.
    struct Part {
        std::uint64_t stamp = 0;
        std::vector<std::string>* journal = nullptr;
        std::string name;
        void A() { journal->push_back(name + ".a"); }
        void B() { journal->push_back(name + ".b"); }
        void C() { journal->push_back(name + ".c"); }
        void X() { journal->push_back(name + ".x"); }
    };
    struct Case {
        const char* what;
        std::string pattern;
        int parts;
    };
    const Case cases[] = {
        {"one operation for all", "aaaaaaaaaaaaaaaaaaaa", 20},
        {"a second operation after many pairs of the first", "aaaaaaaaaaaaaabaaaaa", 20},
        {"a second operation first", "baaaaaaaaaaaaaaaaaaa", 20},
        {"operations alternating on the same parts", "abcabcabcabcabcabcab", 7},
        {"members and callbacks mixed", "axaxxaaaaaaaaaaaxaac", 10},
        {"callbacks only", "xxxxxxxxxxxx", 12},
    };
    const std::uint64_t current = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> journal;
        std::vector<Part> parts(static_cast<std::size_t>(c.parts));
        for (int p = 0; p < c.parts; ++p) {
            parts[p].journal = &journal;
            parts[p].name = std::to_string(p);
            // Every third part current, the others stale.
            parts[p].stamp = p % 3 == 0 ? current : current - 1;
        }
        AKivUpdateEngine engine;
        std::vector<std::string> all, stale;
        for (std::size_t i = 0; i < c.pattern.size(); ++i) {
            Part& part = parts[i % parts.size()];
            const std::string pair = part.name + "." + c.pattern[i];
            const bool known = std::find(all.begin(), all.end(), pair) != all.end();
            switch (c.pattern[i]) {
            case 'a':
                engine.Register(&part, &Part::A, &part.stamp);
                break;
            case 'b':
                engine.Register(&part, &Part::B, &part.stamp);
                break;
            case 'c':
                engine.Register(&part, &Part::C, &part.stamp);
                break;
            default:
                engine.Register(KivBoundCallback::Bind(&part, &Part::X), &part.stamp);
                break;
            }
            if (known)
                continue;
            all.push_back(pair);
            if (part.stamp != current)
                stale.push_back(pair);
        }
        EXPECT_EQ(engine.GetCount(), all.size());
        engine.Run();
        EXPECT_EQ(journal, all);
        bool skipping = true;
        engine.SkipWhenStateIs(&current, &skipping);
        journal.clear();
        engine.Run();
        EXPECT_EQ(journal, stale);
        skipping = false;
        journal.clear();
        engine.Run();
        EXPECT_EQ(journal, all);
    }
}

TEST(AKivUpdateEngine, EnginesOfAnyLengthRunEveryPairInOrderWithHintsOrWithout) {
    // The run asks for the pairs a few entries ahead of their calls and calls the last ones without
    // asking, in one way for engines with hints and another without: at every length around that
    // distance, with one operation or several, with hints from some pair on or none, every pair is
    // called once in registration order.
    struct Part {
        std::vector<std::string>* journal = nullptr;
        std::string name;
        std::uint64_t state[24] = {};
        void A() { journal->push_back(name + ".a"); }
        void B() { journal->push_back(name + ".b"); }
    };
    struct Case {
        const char* what;
        bool severalOperations;
        int firstHinted; // the first pair registered with a hint (-1: none)
        bool withState;
    };
    const Case cases[] = {
        {"one operation, no hints", false, -1, true},
        {"one operation, hints from the first pair", false, 0, true},
        {"several operations, no hints", true, -1, true},
        {"several operations, hints from the third pair", true, 2, true},
        {"several operations, hints, no states", true, 1, false},
    };
    for (const Case& c : cases) {
        for (int length = 0; length <= 11; ++length) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(length) + " pairs");
            std::vector<std::string> journal, expected;
            std::vector<Part> parts(static_cast<std::size_t>(length));
            AKivUpdateEngine engine;
            for (int i = 0; i < length; ++i) {
                Part& part = parts[static_cast<std::size_t>(i)];
                part.journal = &journal;
                part.name = std::to_string(i);
                const bool b = c.severalOperations && i % 3 == 1;
                void (Part::*operation)() = b ? &Part::B : &Part::A;
                const void* state = c.withState ? part.state : nullptr;
                // A hint may name any line (here the part's last state line), or none.
                const void* hint =
                    c.firstHinted >= 0 && i >= c.firstHinted && i % 2 == 0 ? &part.state[16] : nullptr;
                if (c.firstHinted >= 0 && i >= c.firstHinted)
                    engine.Register(&part, operation, state, hint);
                else
                    engine.Register(&part, operation, state);
                expected.push_back(part.name + (b ? ".b" : ".a"));
            }
            ASSERT_EQ(engine.GetCount(), static_cast<std::size_t>(length));
            engine.Run();
            EXPECT_EQ(journal, expected);
        }
    }
}

// A value keeps the dependencies it had when it is given an evaluation function afterwards, and
// takes more after it: a constant that the system later computes is computed by its function
// after its dependencies, however many it had and wherever a null stands among them.
TEST(KivValue, AValueGivenAFunctionAfterItsDependenciesKeepsThemInOrder) {
    struct Case {
        const char* name;
        int before; // dependencies added before the function (-1: one null)
        int after;  // dependencies added after it
    };
    const Case cases[] = {
        {"none before, none after", 0, 0}, {"one before", 1, 0},
        {"a null before", -1, 1},          {"three before", 3, 0},
        {"one before, two after", 1, 2},   {"none before, three after", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueModel m;
        KivFloat* v = MakeFloat(m.root.get(), "v", EvalMoment::Const);
        std::vector<KivFloat*> sources;
        for (int i = 0; i < 5; ++i) {
            sources.push_back(MakeFloat(m.root.get(), ("s" + std::to_string(i)).c_str(), EvalMoment::Const));
            DefineSum(m.expressions, sources.back(), {}, i, &m.journal);
        }
        std::vector<KivObject*> expected;
        std::size_t next = 0;
        const auto add = [&](int n) {
            for (int i = 0; i < n; ++i) {
                v->AddDependency(sources[next]);
                expected.push_back(sources[next++]);
            }
        };
        if (c.before < 0) {
            v->AddDependency(nullptr);
            expected.push_back(nullptr);
        }
        add(c.before < 0 ? 0 : c.before);
        PrepareForEvaluation(*m.root);
        // A constant first: evaluated without anything of its own to compute.
        v->Evaluate(EvalMoment::Const, true);
        EXPECT_TRUE(v->IsEvaluated());
        EXPECT_FALSE(v->HasEvaluationFunction());

        struct Owner {
            KivValue* value = nullptr;
            std::vector<std::string>* journal = nullptr;
            void Compute() {
                journal->push_back(value->GetName().GetString());
                value->SetFloatElement(7.0, 0);
            }
        } owner{v, &m.journal};
        v->SetEvaluationFunction(&owner, &Owner::Compute);
        EXPECT_TRUE(v->HasEvaluationFunction());
        EXPECT_EQ(v->GetDependencies(), expected);
        add(c.after);
        EXPECT_EQ(v->GetDependencies(), expected);

        // Computed again: every dependency first (in list order), then the function once.
        m.journal.clear();
        for (KivObject* object : expected)
            if (object != nullptr)
                static_cast<KivValue*>(object)->ClearEvaluated();
        v->ClearEvaluated();
        v->Evaluate(EvalMoment::Const, true);
        v->Evaluate(EvalMoment::Const, true);
        std::vector<std::string> order;
        for (KivObject* object : expected)
            if (object != nullptr)
                order.push_back(object->GetName().GetString());
        order.push_back("v");
        EXPECT_EQ(m.journal, order);
        EXPECT_DOUBLE_EQ(Scalar(*v), 7.0);

        // Forgetting the declaration drops the dependencies, not the function.
        v->ForgetDeclarationScope();
        EXPECT_TRUE(v->GetDependencies().empty());
        EXPECT_TRUE(v->HasEvaluationFunction());
    }
}
