// The names of the worker's notifications: every bit means one thing, whatever else a code
// carries beside it.

#include "Kivlang/WorkerNotificationCodes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace WN = WorkerNotification;

namespace {

struct NamedBit {
    const char* name;
    std::uint32_t bits;
};

// The bits that a job-state notification combines: the job state, the phases of each job kind
// and the marks of a step's end.
const NamedBit kJobStateBits[] = {
    {"JobState", WN::JobState},
    {"LoadBegin", WN::LoadBegin},
    {"LoadMiddle", WN::LoadMiddle},
    {"LoadEnd", WN::LoadEnd},
    {"OperationBegin", WN::OperationBegin},
    {"OperationMiddle", WN::OperationMiddle},
    {"OperationEnd", WN::OperationEnd},
    {"ClassOperationBegin", WN::ClassOperationBegin},
    {"ClassOperationMiddle", WN::ClassOperationMiddle},
    {"ClassOperationEnd", WN::ClassOperationEnd},
    {"SceneChanged", Bits(WN::StepEnd::SceneChanged)},
    {"TreeChanged", Bits(WN::StepEnd::TreeChanged)},
    {"ValuesChanged", Bits(WN::StepEnd::ValuesChanged)},
    {"OutputChanged", Bits(WN::StepEnd::OutputChanged)},
    {"FilesScanned", Bits(WN::StepEnd::FilesScanned)},
};

TEST(WorkerNotificationCodes, EveryBitOfAJobStateNotificationIsOneBitOfItsOwn) {
    std::uint32_t seen = 0;
    for (const NamedBit& bit : kJobStateBits) {
        EXPECT_EQ(std::popcount(bit.bits), 1) << bit.name;
        EXPECT_EQ(seen & bit.bits, 0u) << bit.name << " shares a bit with one before it";
        seen |= bit.bits;
    }
    // The marks are the low bits, and every one of them is named.
    EXPECT_EQ(seen & WN::StepEndMask, WN::StepEndMask);
    // No job-state bit is taken for a dialog request, the operation sequence, the close request
    // or the changed job list, which are whole codes of their own.
    for (const std::uint32_t other :
         {WN::RequestMask, WN::SequenceStep, WN::CloseRequest, WN::JobListChanged})
        EXPECT_EQ(seen & other, 0u) << std::hex << other;
}

TEST(WorkerNotificationCodes, TheMarksOfAStepEndComeBackOutOfTheCodeThatCarriesThem) {
    const WN::StepEnd cases[] = {WN::StepEnd::None, WN::OperationStep, WN::ScanningEnd, WN::OutputEnd,
                                 WN::ValuesFileEnd};
    for (const WN::StepEnd marks : cases) {
        for (const std::uint32_t phase : {WN::LoadMiddle, WN::OperationMiddle, WN::ClassOperationMiddle}) {
            const std::uint32_t code = WN::JobState | phase | Bits(marks);
            EXPECT_EQ(WN::StepEndOf(code), marks) << std::hex << code;
            EXPECT_EQ(WN::HasAny(code, marks), marks != WN::StepEnd::None) << std::hex << code;
            EXPECT_EQ(WN::DialogRequestOf(code), 0u) << std::hex << code;
        }
    }
    // A step of an operation draws a frame whichever of its two marks a view looks for; the
    // scanning of the files draws none.
    EXPECT_TRUE(WN::HasAny(Bits(WN::OperationStep), WN::StepEnd::SceneChanged));
    EXPECT_TRUE(WN::HasAny(Bits(WN::OperationStep), WN::StepEnd::ValuesChanged));
    EXPECT_FALSE(WN::HasAny(Bits(WN::ScanningEnd), WN::StepEnd::SceneChanged | WN::StepEnd::ValuesChanged));
    // The whole model is there at the end of the configured output: every window rebuilds.
    for (const WN::StepEnd mark : {WN::StepEnd::SceneChanged, WN::StepEnd::TreeChanged,
                                   WN::StepEnd::ValuesChanged, WN::StepEnd::OutputChanged})
        EXPECT_TRUE(WN::HasAny(Bits(WN::OutputEnd), mark)) << Bits(mark);
}

TEST(WorkerNotificationCodes, ADialogRequestIsFoundBesideTheJobStateBitsOfAProgress) {
    struct Case {
        std::uint32_t code;
        std::uint32_t request;
    };
    const Case cases[] = {
        {WN::TextWindow, WN::TextWindow},
        {WN::MessageBox, WN::MessageBox},
        {WN::ProgressEnd, WN::ProgressEnd},
        {WN::ProgressStep | WN::JobState | WN::LoadMiddle, WN::ProgressStep},
        {WN::ProgressEnd | WN::JobState | WN::ClassOperationMiddle, WN::ProgressEnd},
        {WN::JobState | WN::OperationEnd, 0},
        {WN::SequenceStep, 0},
        {WN::CloseRequest, 0},
        {WN::JobListChanged, 0},
        {0x8A000000u, 0}, // past the last request
    };
    for (const Case& c : cases)
        EXPECT_EQ(WN::DialogRequestOf(c.code), c.request) << std::hex << c.code;
}

} // namespace
