#pragma once
// User messages: everything Kivano has to tell the user about a model (a syntax error, an
// unresolved name, a value out of range, a solver that failed). This header holds the message
// kinds, the reporting settings and the message base; the standard message that every message
// class derives from is core/AStdUsrMsg.h.

#include "core/ATex.h"

#include <ostream>

class MessageType;
struct LogTarget;

namespace AUsrIO {

// How serious a message is. Reporting drops kinds 0 and 1, logs kinds 2 to 4 on "KIVLANG" and
// throws kinds 5 and 6.
enum MessageKind : int {
    Notice = 0,           // "Message/notice", headline NOTICE, logged at INFO
    Warning = 1,          // "Warning", headline WARNING, logged at WARNING
    ImportantNotice = 2,  // "Important notice", headline NOTICE, logged at INFO
    ImportantWarning = 3, // "Important warning", headline WARNING, logged at WARNING
    Error = 4,            // "Error", headline ERROR, logged at ERROR
    FatalError = 5,       // "Fatal error", headline ERROR, logged at ERROR
    FatalSystemError = 6, // "Fatal system error", headline ERROR, logged at CRITICAL
};

// The process-wide reporting settings; constants while Kivano runs.
struct MessageSettings {
    int renderMode;      // the text mode of reported and logged messages, unless SetRenderMode chose one
    int reportThreshold; // kinds below it are dropped by Report
    int throwThreshold;  // kinds at or above it are thrown by Report
};
inline constexpr MessageSettings messageSettings{ATex::Markup, 2, 5};

// The text mode in which messages and the file names of log lines are written to the log: the
// output pane's markup, or what the program chose at start-up (the console writes plain text).
int GetRenderMode();
// Chooses the render mode (an ATex::TextMode); the program does it once at start-up.
void SetRenderMode(int mode);

// The kind word ("Fatal error") and the headline word ("ERROR") of a kind; null for a kind
// outside 0 to 6.
const char* KindName(int kind);
const char* HeadlineWord(int kind);

// The base of every user message: a text block that knows its message type.
class AUsrMsg : public ATex::TextObject {
public:
    ~AUsrMsg() override = default;
    // Messages are not cloned as text blocks: answers null.
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;

    // The record of the message's class (group, code, prototype); the base has none.
    virtual MessageType* GetMessageType() const;
    // Drops, logs or throws the message by its kind; the arguments name the reporting place in
    // Kivano's own sources and do not appear in the message.
    virtual void Report(const char* sourceFile = nullptr, int line = 0) const;
    virtual const char* GetKindName() const;
    virtual void Render(std::ostream& out, int mode, int view) const;
    virtual void GetExplanation(std::ostream& out, int mode, int view) const;
    virtual const LogTarget& GetLogTarget() const;

    // Writes the message to the log whatever its kind: rendered in the render mode, normal
    // view, as one record on its log target. Code that catches a thrown message uses it.
    static void WriteToLog(const AUsrMsg& message);
    // How many messages WriteToLog has written at level ERROR or worse since start-up. Work that
    // goes on after reporting an error (a class operation that refuses a value) is told from a
    // clean run by this count.
    static unsigned long GetWrittenErrorCount();

protected:
    AUsrMsg() = default;
    AUsrMsg(const AUsrMsg&) = default;
    AUsrMsg& operator=(const AUsrMsg&) = default;

    // The type record resolved so far (none until first resolved).
    MessageType* resolvedType_ = nullptr;
};

} // namespace AUsrIO
