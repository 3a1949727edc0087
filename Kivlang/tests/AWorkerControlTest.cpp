/*
 * Checks the record kept for one job: how its description is put together, how step number, step
 * count and step text affect each other, and what a restart clears. A last test covers the string
 * class, where null and a missing text both read as empty.
 */
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IAString_Impl.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace WorkerProtocol;

namespace {

TEST(AWorkerControl, DescriptionsNameKindStepsNameAndState) {
    AWorkerControl load(nullptr, KindModelLoad, SelectionRunSelected, nullptr,
                        ACollectedStr::Collect("/m/arm.kiv"));
    load.SetState(StateStepStarted);
    load.SetStep(3);
    EXPECT_STREQ(load.GetDescription().GetString(), "Model Load (3) : /m/arm.kiv : Step Started");
    // The description shows the index of the last step, not the count: 23 steps read as 22.
    load.SetStepCount(23);
    EXPECT_STREQ(load.GetDescription().GetString(), "Model Load (3:22) : /m/arm.kiv : Step Started");
    load.ResetStep();
    EXPECT_STREQ(load.GetDescription().GetString(), "Model Load (0:22) : /m/arm.kiv : Step Started");

    AWorkerControl operation(nullptr, KindOperation, SelectionMacroSelected, nullptr,
                             ACollectedStr::Collect("Study"));
    operation.SetState(StateIncompletelyFinished);
    EXPECT_STREQ(operation.GetDescription().GetString(), "KivOperation (-1) : Study : Incompletely Finished");
}

TEST(AWorkerControl, StepTextsAdvanceTheStepAndARestartForgetsThem) {
    AWorkerControl job(nullptr, KindOperation, SelectionRunSelected, nullptr,
                       ACollectedStr::Collect("Study"));
    EXPECT_EQ(job.GetStep(), -1);
    job.SetStepText("t = 0");
    job.SetStepText("t = 0.1");
    // Each text advances the step by one: -1, then 0, then 1.
    EXPECT_EQ(job.GetStep(), 1);
    EXPECT_EQ(job.GetStepText(), "t = 0.1");
    // Setting a step number directly drops the text, which belonged to step 1.
    job.SetStep(7);
    EXPECT_EQ(job.GetStepText(), "");
    job.SetStepCount(10);
    job.SetMacroLevel(2);
    job.SetState(StateFinished);
    // Restart puts the step back to -1, unlike ResetStep, which goes to 0; kind and name survive.
    job.Restart();
    EXPECT_EQ(job.GetStep(), -1);
    EXPECT_EQ(job.GetStepCount(), 0);
    EXPECT_EQ(job.GetMacroLevel(), 0);
    EXPECT_EQ(job.GetState(), StateInitial);
    EXPECT_EQ(job.GetKind(), KindOperation);
    EXPECT_STREQ(job.GetName().GetString(), "Study");
}

TEST(IAString_Impl, NullAndEmptyTextsReadAsTheEmptyText) {
    IKivano::IAString_Impl text("hip");
    EXPECT_STREQ(text.GetText(), "hip");
    // The argument may point into the object's own storage, so the old text must not be released
    // before it is copied.
    text.SetText(text.GetText()); // its own text
    EXPECT_STREQ(text.GetText(), "hip");
    text.SetText(nullptr);
    EXPECT_STREQ(text.GetText(), "");
    IKivano::IAString_Impl none;
    EXPECT_STREQ(none.GetText(), "");
}

} // namespace
