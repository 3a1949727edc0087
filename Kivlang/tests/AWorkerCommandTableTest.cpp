/*
 * Pins down the worker's command table by sample entries rather than by its whole contents. One
 * test looks up the action for a command and a job's selection, state and kind; the next looks up
 * how a command moves the run state and what it returns; the last checks the texts that go with
 * the table's constants. The lookup functions are called directly, with no worker or job behind
 * them, so a failing case points at a table entry.
 */
#include "Kivlang/AWorkerCommandTable.h"

#include <gtest/gtest.h>

using namespace WorkerProtocol;

namespace {

// One cell: the command picks the row, and the selection, state and kind of the examined job pick
// the place in it. The expected action need not be the end of the matter: with
// ActionPopDownToJobAndRetry a load can pop a finished operation and then the finished load below
// it before it starts afresh.
struct CellCase {
    Command row;
    JobSelection selection;
    JobState state;
    JobKind kind;
    Action expected;
};

TEST(AWorkerCommandTable, CellsSayWhatEachCommandDoesForEachJob) {
    // Changing one coordinate can change the answer. For a finished operation, IRun gives
    // ActionAskNextOlderJob under SelectionMacroSelected but ActionPopDownToJobAndRetry under
    // SelectionCPPSelected, while IRunFromMacro runs the macro-selected one. With a step started,
    // IRun is refused and IRunFromMacro continues, so the two rows cannot be merged.
    const CellCase cases[] = {
        // A load pops a finished load and an operation, but waits for a failed operation's reset.
        {ILoad, SelectionRunSelected, StateFinished, KindModelLoad, ActionPopDownToJobAndRetry},
        {ILoad, SelectionRunSelected, StateInitial, KindOperation, ActionPopDownToJobAndRetry},
        {ILoad, SelectionRunSelected, StateIncompletelyFinished, KindModelLoad, ActionPopDownToJobAndRetry},
        {ILoad, SelectionRunSelected, StateIncompletelyFinished, KindOperation, ActionRefuse},
        {ILoad, SelectionMacroSelected, StateFinished, KindModelLoad, ActionRefuse},
        {ILoad, SelectionRunSelected, StateStepStarted, KindOperation, ActionRefuse},
        // Selecting pushes above a finished load, and replaces a selected operation.
        {ISelectOperation, SelectionRunSelected, StateFinished, KindModelLoad, ActionPushOperationJob},
        {ISelectOperation, SelectionRunSelected, StateFinished, KindOperation, ActionPopDownToJobAndRetry},
        {ISelectOperation, SelectionCPPSelected, StateFinished, KindOperation, ActionRefuse},
        {ISelectOperationFromMacro, SelectionRunSelected, StateStepFinished, KindOperation,
         ActionPushOperationJob},
        {ISelectOperationFromMacro, SelectionMacroSelected, StateStepFinished, KindOperation, ActionRefuse},
        // Class operations.
        {IRunClassOperation, SelectionRunSelected, StateInitial, KindClassOperation, ActionRunClassOperation},
        {IRunClassOperation, SelectionRunSelected, StateIncompletelyFinished, KindOperation,
         ActionPopDownToJobAndRetry},
        {IRunClassOperation, SelectionRunSelected, StateIncompletelyFinished, KindClassOperation,
         ActionRefuse},
        {IRunClassOperation, SelectionCPPSelected, StateFinished, KindModelLoad, ActionRefuse},
        // Run and its macro row.
        {IRun, SelectionRunSelected, StateInitial, KindOperation, ActionRunHeadOperation},
        {IRun, SelectionRunSelected, StateStepFinished, KindOperation, ActionContinueOperation},
        {IRun, SelectionRunSelected, StateStepStarted, KindOperation, ActionRefuse},
        {IRun, SelectionMacroSelected, StateFinished, KindOperation, ActionAskNextOlderJob},
        {IRun, SelectionCPPSelected, StateFinished, KindOperation, ActionPopDownToJobAndRetry},
        {IRun, SelectionRunSelected, StateFinished, KindModelLoad, ActionRefuse},
        {IRunFromMacro, SelectionRunSelected, StateStepStarted, KindOperation, ActionContinueOperation},
        {IRunFromMacro, SelectionMacroSelected, StateFinished, KindOperation, ActionRunHeadOperation},
        // Reset.
        {IReset, SelectionRunSelected, StateStepStarted, KindOperation, ActionResetAndUnwind},
        {IReset, SelectionRunSelected, StateFinished, KindOperation, ActionReset},
        {IReset, SelectionRunSelected, StateFinished, KindClassOperation, ActionPopHeadJob},
        {IReset, SelectionRunSelected, StateInitial, KindOperation, ActionRefuse},
        {IResetFromMacro, SelectionMacroSelected, StateInitial, KindOperation, ActionUnwindToMacroFrame},
        {IResetFromMacro, SelectionCPPSelected, StateInitial, KindOperation, ActionPopDownToJobAndRetry},
        // The critical section, and the rows that refuse everything.
        {IEnterCriticalSection, SelectionMacroSelected, StateIncompletelyFinished, KindNoOperation,
         ActionPark},
        {IEnterCriticalSection, SelectionRunSelected, StateStepStarted, KindOperation, ActionRefuse},
        {ILeaveCriticalSection, SelectionRunSelected, StateLocked, KindOperation, ActionRefuse},
        {INoEvent, SelectionRunSelected, StateFinished, KindModelLoad, ActionRefuse},
    };
    // The cases share one assertion, so the message has to spell out the four coordinates of the
    // failing cell.
    for (const CellCase& c : cases)
        EXPECT_EQ(TableAction(c.row, c.selection, c.state, c.kind), c.expected)
            << CommandName(c.row) << " / " << SelectionName(c.selection) << " / " << StateName(c.state)
            << " / " << KindName(c.kind);
}

TEST(AWorkerCommandTable, RunStatesOfRunStepAndBreak) {
    struct Case {
        Command command;
        RunState from;
        int result;
        RunState next;
    };
    // The result does not tell by itself whether the state moved: IStep while running returns 1
    // and still goes to RunPauseRequested, whereas IBreak while idle returns 1 and stays at
    // RunIdle. IStep leads to RunPauseRequested from all three states, which is what makes the run
    // pause again after a step. IReset and ILoad stand for commands that return 0 and leave the
    // run state as it was.
    const Case cases[] = {
        {IRun, RunIdle, 0, RunRunning},
        {IRun, RunRunning, 1, RunRunning},
        {IRun, RunPaused, 2, RunRunning},
        {IStep, RunIdle, 0, RunPauseRequested},
        {IStep, RunRunning, 1, RunPauseRequested},
        {IStep, RunPaused, 2, RunPauseRequested},
        {IBreak, RunIdle, 1, RunIdle},
        {IBreak, RunRunning, 0, RunPauseRequested},
        {IBreak, RunPaused, 1, RunPaused},
        {IReset, RunRunning, 0, RunRunning},
        {ILoad, RunPaused, 0, RunPaused},
    };
    for (const Case& c : cases) {
        const RunStateTransition transition = LookUpRunState(c.command, c.from);
        EXPECT_EQ(transition.result, c.result) << CommandName(c.command) << " from " << c.from;
        EXPECT_EQ(transition.next, c.next) << CommandName(c.command) << " from " << c.from;
    }
}

// These texts end up in job descriptions and messages, so they are compared by content. Some
// differ from the constant's own spelling: KindOperation reads "KivOperation", and
// StateIncompletelyFinished has a space between its words.
TEST(AWorkerCommandTable, NamesAsDescriptionsWriteThem) {
    EXPECT_STREQ(CommandName(IRunUIOperationSequence), "IRunUIOperationSequence");
    EXPECT_STREQ(CommandName(IMacroEnd), "IMacroEnd");
    // The count is one past the last command and has no name. The lookup answers null, which a
    // caller must test before streaming it as text.
    EXPECT_EQ(CommandName(CommandCount), nullptr);
    EXPECT_STREQ(KindName(KindOperation), "KivOperation");
    EXPECT_STREQ(StateName(StateIncompletelyFinished), "Incompletely Finished");
    EXPECT_STREQ(SelectionName(SelectionMacroSelected), "KivOperationMacroSelected");
    EXPECT_STREQ(EventName(EventSubEnd), "SubEnd");
    // A negative value is out of range as well and must not be used as an index.
    EXPECT_EQ(StateName(-1), nullptr);
}

} // namespace
