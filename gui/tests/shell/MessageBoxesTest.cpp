// The desktop's boxes in an unattended run: none waits for an answer.

#include "gui/shell/MessageBoxes.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Turns the unattended boxes on while it lives.
class UnattendedBoxes {
public:
    UnattendedBoxes() { SetUnattendedMessageBoxes(true); }
    ~UnattendedBoxes() { SetUnattendedMessageBoxes(false); }
};

TEST(MessageBoxes, AnUnattendedBoxIsLoggedAndAnsweredAsClosed) {
    struct Case {
        MessageBoxButtons buttons;
        MessageBoxAnswer answer;
    };
    const Case cases[] = {
        {MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
        {MessageBoxButtons::OkCancel, MessageBoxAnswer::Cancel},
        {MessageBoxButtons::YesNo, MessageBoxAnswer::No},
        {MessageBoxButtons::YesNoCancel, MessageBoxAnswer::Cancel},
        {MessageBoxButtons::AbortRetryIgnore, MessageBoxAnswer::Abort},
    };
    const registrytest::LogCapture log;
    // No responder stands in for the user: the boxes meet the unattended path itself.
    const ScopedMessageBoxResponder noResponder{MessageBoxResponder{}};
    const UnattendedBoxes unattended;
    ASSERT_TRUE(AreMessageBoxesUnattended());
    int shown = 0;
    for (const Case& c : cases) {
        // No application object exists here: a box on the screen could not even be made.
        EXPECT_EQ(ShowMessageBox("The file 'x' is damaged.", "Damaged settings file", MessageBoxIcon::Warning,
                                 c.buttons),
                  c.answer);
        ++shown;
        EXPECT_EQ(log.Count("Damaged settings file: The file 'x' is damaged."), shown) << log.Text();
    }
    EXPECT_EQ(GetOpenMessageBoxCount(), 0);
}

TEST(MessageBoxes, AResponderStillSeesTheBoxesOfAnUnattendedRun) {
    const UnattendedBoxes unattended;
    const MessageBoxRecorder recorder({MessageBoxAnswer::Yes});
    EXPECT_EQ(ShowMessageBox("Go on?", "Question", MessageBoxIcon::Question, MessageBoxButtons::YesNo),
              MessageBoxAnswer::Yes);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Go on?"});
}

} // namespace
