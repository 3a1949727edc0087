#pragma once
// The desktop's message boxes: one function shows a modal box with a text, a caption, an icon
// and a set of buttons, and answers the button the user pressed. Tests (and children of tests)
// install a responder that sees each box instead of the user and answers it; with a responder
// installed no window is shown. User-interface thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };
enum class MessageBoxAnswer { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

// One box as it was asked for.
struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageBoxIcon icon = MessageBoxIcon::None;
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    friend bool operator==(const MessageBoxRequest&, const MessageBoxRequest&) = default;
};

// Shows the box (a QMessageBox owned by the active window) and answers the button pressed;
// closing the box without a button (Escape) answers Cancel, or No for Yes/No, Abort for
// Abort/Retry/Ignore, Ok for a box with OK alone. An empty caption shows "Kivano".
MessageBoxAnswer ShowMessageBox(std::string_view text, std::string_view caption = {},
                                MessageBoxIcon icon = MessageBoxIcon::None,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok);

// How many boxes are open on the screen now (the application holds its idle passes meanwhile).
int GetOpenMessageBoxCount();

// Unattended runs ("-ni"): no box waits for an answer. Each box's caption and text go to the
// log and to standard error instead, and the box answers as one closed without a button does.
// A responder, when one is installed, still sees the boxes first.
void SetUnattendedMessageBoxes(bool unattended);
bool AreMessageBoxesUnattended();

using MessageBoxResponder = std::function<MessageBoxAnswer(const MessageBoxRequest&)>;

// The answer of the box's first button: Ok, Yes, Abort or Retry.
MessageBoxAnswer FirstButtonAnswer(MessageBoxButtons buttons);

// Installs a responder in place of the user for as long as the object lives; the one installed
// before comes back at its end.
class ScopedMessageBoxResponder {
public:
    explicit ScopedMessageBoxResponder(MessageBoxResponder responder);
    ~ScopedMessageBoxResponder();
    ScopedMessageBoxResponder(const ScopedMessageBoxResponder&) = delete;
    ScopedMessageBoxResponder& operator=(const ScopedMessageBoxResponder&) = delete;

private:
    MessageBoxResponder m_previous;
};

// A responder that records every box and answers with the given answers in turn; once they
// are used up it answers the box's first button (Ok, Yes, Abort or Retry).
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(std::vector<MessageBoxAnswer> answers = {});
    const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }
    // The texts of the boxes, in order.
    std::vector<std::string> Texts() const;

private:
    std::vector<MessageBoxRequest> m_boxes;
    std::vector<MessageBoxAnswer> m_answers;
    std::size_t m_used = 0;
    ScopedMessageBoxResponder m_scope;
};
