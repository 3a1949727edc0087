/*
 * Tests two kinds of function that answer values held elsewhere: one gives the history a study
 * recorded for its "Val", the other joins float values found by name patterns. Each test builds a
 * small tree under main, calls the function or asks for its dependencies, and compares shapes,
 * elements, addresses or marks. The history test depends on order: "Val" gets its size, the model
 * is loaded, the steps are sized, the study runs, and then the call can answer the record.
 * Failures arrive as AStdUsrMsg exceptions, which a helper turns into text. The last two tests
 * walk dependency chains from a criterion down to "Val".
 */
#include "KivStd/outputs/KivOutputFun.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace studytest;

namespace {

std::vector<std::int32_t> ValueShape(const KivValue& value) {
    return value.GetData()->GetDimensions()->SizeVector();
}

// What a call of the function gives (the call copies the data of the object it answers).
const KivValue& CallOf(KivFunction& function) {
    // Dereferenced at once, so Call must not answer null here. The reference keeps the identity of
    // the answered object, which lets the history test compare addresses.
    return *function.Call(static_cast<const AToken*>(nullptr), {});
}

// An empty text means that nothing was thrown. Only AStdUsrMsg is caught; an exception of another
// type leaves this helper and fails the test.
std::string FatalText(const std::function<void()>& run) {
    try {
        run();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        return message.ToString();
    }
    return {};
}

class KivOutputFunTest : public StudyTest {
protected:
    KivSearchFun* MakeSearch(KivFolder* owner, std::vector<const char*> patterns) {
        auto* search = CreateMember<KivSearchFun>(owner, "Find", InitDemand::Optional, EvalMoment::Const);
        // The array needs its size before the loop stores patterns by index.
        search->GetSearch().Data().SetVectorSize(static_cast<int>(patterns.size()));
        for (std::size_t i = 0; i < patterns.size(); ++i)
            search->GetSearch().SetStringAt(ACollectedStr::Collect(patterns[i]), static_cast<int>(i));
        return search;
    }
};

} // namespace

TEST_F(KivOutputFunTest, AnOutputFunctionReturnsTheRecordedHistoryOfItsValue) {
    auto* study = new TestTimeStudy(main, "Study");
    auto* history = CreateMember<KivOutputFun>(study, "History", InitDemand::Optional, EvalMoment::Const);
    KivFloat& val = history->GetVal();
    // These three elements give the second dimension of both answers: {1, 3} before the run and
    // {50, 3} after it.
    val.Data().SetVectorSize(3);

    // Before the study recorded anything: ones for the abscissa, then the shape of "Val".
    EXPECT_EQ(&CallOf(*history), &history->GetDummyReturn());
    EXPECT_EQ(ValueShape(history->GetDummyReturn()), (std::vector<std::int32_t>{1, 3}));
    // The placeholder answer must not count as resolved, since the call after the run still has to
    // find the recorded value.
    EXPECT_FALSE(history->IsResolved());

    Load();
    study->SizeSteps(50);
    // Each number tells its step and element: step 49, element 2 stores 49 * 10 + 2 = 492. The
    // lambda holds references to locals, so the study may run only while this test body is active.
    study->onStep = [&](int i) {
        for (int e = 0; e < 3; ++e)
            val.Data()[e] = i * 10.0 + e;
    };
    study->Run(50, 0.1);
    const KivValue& result = CallOf(*history);
    EXPECT_TRUE(history->IsResolved());
    EXPECT_EQ(history->GetStudy(), study);
    // Compares addresses: the answer is the very object in the study's output folder, found there
    // by its path relative to the study.
    EXPECT_EQ(&result, study->GetOutputFolder().FindMemberPath("History.Val"));
    EXPECT_EQ(ValueShape(result), (std::vector<std::int32_t>{50, 3}));
    // Elements lie step after step, three for each. Index 49 * 3 + 2 = 149 is the last element of
    // the last step, and index 3 is the first element of step 1, which holds 10.
    EXPECT_EQ(result.GetData()->DoubleElements()[49 * 3 + 2], 492.0);
    EXPECT_EQ(result.GetData()->DoubleElements()[3], 10.0);
}

TEST_F(KivOutputFunTest, AnOutputFunctionOutsideAStudyIsAFatalError) {
    auto* history = CreateMember<KivOutputFun>(main, "History", InitDemand::Optional, EvalMoment::Const);
    EXPECT_NE(
        FatalText([&] { CallOf(*history); })
            .find(
                "This function must be declared inside a study; otherwise there is not output data structure "
                "to link to."),
        std::string::npos);
}

TEST_F(KivOutputFunTest, ASearchFunctionCollectsFloatValuesByNamePatterns) {
    KivFolder* model = MakeFolder(main, "Model");
    KivFolder* seg1 = MakeFolder(model, "Seg1");
    KivFolder* seg2 = MakeFolder(model, "Seg2");
    KivFolder* other = MakeFolder(model, "Other");
    KivFloat* r1 = MakeConstant(seg1, "r", {1, 2, 3});
    KivFloat* r2 = MakeConstant(seg2, "r", {4, 5, 6});
    // Has the same name "r" but sits in a folder that "Seg*" and "Seg?" do not match, so its 7, 8,
    // 9 must not turn up in a result.
    MakeConstant(other, "r", {7, 8, 9});
    auto* matrix = CreateMember<KivFloat>(other, "m", InitDemand::Optional, EvalMoment::Const);
    // Sized but never filled, so the case that finds it expects four zeros. Found alone, it keeps
    // its 2×2 shape instead of becoming a vector.
    matrix->Data().SetDimensions(std::vector<std::int32_t>{2, 2});
    // An integer value: its name matches ".Seg1.n", yet the search must still report that it found
    // nothing.
    KivIntVar::CreateMember(seg1, "n", InitDemand::Optional, EvalMoment::Const);

    // Patterns are taken in order and duplicates stay: ".Seg1.r" gives 1, 2, 3 and
    // "Main.Model.Seg?.r" gives 1 to 6, nine elements together. An empty pattern is passed over
    // beside one that matches but fails alone. A pattern without a match fails the search even
    // when a later one would match. In rows with an error, shape and elements are not looked at.
    const struct {
        std::vector<const char*> patterns;
        std::vector<std::int32_t> shape;
        std::vector<double> elements;
        const char* error;
    } cases[] = {
        {{".Seg*.r"}, {6}, {1, 2, 3, 4, 5, 6}, nullptr},
        {{"Main.Model.Other.m"}, {2, 2}, {0, 0, 0, 0}, nullptr},
        {{".Seg1.r", "Main.Model.Seg?.r"}, {9}, {1, 2, 3, 1, 2, 3, 4, 5, 6}, nullptr},
        {{"", ".Seg2.r"}, {3}, {4, 5, 6}, nullptr},
        {{".Seg1.n"}, {}, {}, "No variables have been found in this function at the time of use."},
        {{".None.r", ".Seg1.r"}, {}, {}, "No variables have been found in this function at the time of use."},
        {{""}, {}, {}, "No variables have been found in this function at the time of use."},
    };
    for (const auto& c : cases) {
        KivSearchFun* search = MakeSearch(model, c.patterns);
        KivFloat* dependent = MakeConstant(main, "dependent", {0.0});
        // The search happens here, so its error shows here and not in the call below, which joins
        // what was found.
        const std::string error = FatalText([&] { search->AddMemberDependencies(*dependent, true); });
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.patterns.front();
        } else {
            EXPECT_EQ(error, "");
            const KivValue& result = CallOf(*search);
            EXPECT_EQ(ValueShape(result), c.shape) << c.patterns.front();
            EXPECT_EQ(static_cast<const KivFloat&>(result).Data().ElementVector(), c.elements)
                << c.patterns.front();
        }
        // The next round, and the code after the loop, create members with these same names under
        // the same owners, so the old ones are removed first.
        delete search;
        delete dependent;
    }

    // The values found become dependencies of the value that calls the search, and extra
    // dependencies of the function.
    KivSearchFun* search = MakeSearch(model, {".Seg*.r"});
    KivFloat* dependent = MakeConstant(main, "dependent", {0.0});
    search->AddMemberDependencies(*dependent, true);
    // The order matters as well as the content: Seg1 before Seg2, the same order in which the
    // first case joins the elements.
    EXPECT_EQ(search->GetFound(), (std::vector<KivFloat*>{r1, r2}));
    const KivDependencyList& dependencies = dependent->GetDependencies();
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), r1), dependencies.end());
    EXPECT_NE(std::find(dependencies.begin(), dependencies.end(), r2), dependencies.end());
    const std::vector<KivObject*>& extra = search->GetExtraDependencies();
    EXPECT_NE(std::find(extra.begin(), extra.end(), r2), extra.end());
}

TEST_F(KivOutputFunTest, MarkingFindsTheValOfOutputFunctions) {
    auto* study = new TestTimeStudy(main, "Study");
    auto* history = CreateMember<KivOutputFun>(study, "History", InitDemand::Optional, EvalMoment::Const);
    KivFloat* criterion = MakeConstant(study, "criterion", {0.0});
    KivFloat* between = MakeConstant(study, "between", {0.0});
    // The chain runs from criterion over between to "Val"; criterion has no direct link to "Val",
    // so the marking has to follow dependencies through a value in the middle.
    between->AddDependency(&history->GetVal());
    criterion->AddDependency(between);
    MarkOutputFunValues(*criterion);
    // Only the function's "Val" is marked. The start and the value in the middle keep 0, though
    // the walk passes through them.
    EXPECT_EQ(history->GetVal().GetClassificationMark(), 1);
    EXPECT_EQ(between->GetClassificationMark(), 0);
    EXPECT_EQ(criterion->GetClassificationMark(), 0);
}

TEST_F(KivOutputFunTest, DesignClassificationReachesTheValOfOutputFunctionsThroughDependencies) {
    auto* study = new TestTimeStudy(main, "Study");
    auto* history = CreateMember<KivOutputFun>(study, "History", InitDemand::Optional, EvalMoment::Const);
    KivFloat* criterion = MakeConstant(study, "criterion", {0.0});
    KivFloat* between = MakeConstant(study, "between", {0.0});
    between->AddDependency(&history->GetVal());
    criterion->AddDependency(between);
    // Only "Val" is the designated value; the placeholder the function answers before a run is
    // not.
    EXPECT_TRUE(history->IsDesignatedOutputValue(history->GetVal()));
    EXPECT_FALSE(history->IsDesignatedOutputValue(history->GetDummyReturn()));
    criterion->ClassifyDesignUse();
    EXPECT_EQ(criterion->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(history->GetVal().GetDesignMark(), KivFloat::DesignRelated);
    // Values on the way are visited, not classified.
    EXPECT_EQ(between->GetDesignMark(), KivFloat::DesignUnclassified);
    // A classified value is left alone.
    criterion->SetDesignMark(KivFloat::DesignRelated);
    // The mark was set by hand to the one that classification did not give, so an overwrite would
    // show in the next check.
    criterion->ClassifyDesignUse();
    EXPECT_EQ(criterion->GetDesignMark(), KivFloat::DesignRelated);
    // Classifying a whole tree clears the marks first.
    KivFloat::ClassifyDesignUseBelow(main);
    // The mark set by hand is gone, and between, only passed through before, now gets a mark of
    // its own because the whole tree under main is classified.
    EXPECT_EQ(criterion->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(between->GetDesignMark(), KivFloat::NotDesignRelated);
    EXPECT_EQ(history->GetVal().GetDesignMark(), KivFloat::DesignRelated);
}
