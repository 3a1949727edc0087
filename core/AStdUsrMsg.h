#pragma once
// AStdUsrMsg: the standard user message. A message has a kind (core/AUsrMsg.h), a place in the
// model files, a text and an explanation made of text blocks, and a message type that gives it
// a group and a code, hence its id (PRS9, OBJ.MCH.KIN3). Every message class derives from it,
// fixes its kind and literal texts in its constructors and has a prototype for the catalogue.
//
// Rendered (mode 0), a message reads
//   ERROR(PRS9) :   a.kiv(12)  :   'x'  :  Unresolved object
// and in the output pane's markup (mode 1) the id and the location are links:
//   <kv:msg>ERROR(PRS9)</kv:msg> :   <kv:edt file="a.kiv" line="12">a.kiv(12)</kv:edt>  :   ...
//
// A message built while a study runs its steps tells, on a line of its own after its text, at
// which step and time it arose (core/MessageContext.h).
//
// Raising: build the message and call Report(__FILE__, __LINE__). Kinds 0 and 1 are dropped,
// kinds 2 to 4 are logged on "KIVLANG", kinds 5 and 6 are thrown as an AStdUsrMsg; code that
// catches one logs it with AUsrMsg::WriteToLog and turns it into its own result.

#include "core/ATexFileLocationOf.h"
#include "core/ATexTextObjectArray.h"
#include "core/AUsrMsg.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace AUsrIO {

// Where a message stands and what opens its text, made by the code that knows the place: the
// language core makes one from a model-text token (location and the origin of a derived token)
// or from a model object (its location, and its name as the opening of the text).
struct MessageOrigin {
    std::unique_ptr<ATex::FileLocationOf> location; // none: the message has no location
    std::string definedAtFile;                      // the file of the token's origin, if any
    std::optional<int64_t> definedAtLine;
    ATex::TextObjectArray opening; // blocks that begin the text
};

// The origin of a message located at a file path and line: no location without a path (null).
MessageOrigin OriginAt(const char* path, std::optional<int64_t> line);

class AStdUsrMsg : public AUsrMsg {
public:
    // A message without location.
    explicit AStdUsrMsg(int kind);
    // A message located at a file path and line; without a path (null) it has no location.
    AStdUsrMsg(int kind, const char* path, std::optional<int64_t> line);
    // A message at a place made by the language core (see MessageOrigin).
    AStdUsrMsg(int kind, MessageOrigin origin);
    // Copies everything; the type record is resolved from the source when it has none.
    AStdUsrMsg(const AStdUsrMsg& other);
    AStdUsrMsg& operator=(const AStdUsrMsg&) = delete;
    ~AStdUsrMsg() override;

    void Write(std::ostream& out, int mode, int view) const override { Render(out, mode, view); }
    MessageType* GetMessageType() const override;
    void Report(const char* sourceFile = nullptr, int line = 0) const override;
    const char* GetKindName() const override;
    // Headline (kind word and id), location, defined-at place, text blocks, the circumstances
    // of its making (the context blocks), newline.
    void Render(std::ostream& out, int mode, int view) const override;
    // The explanation blocks and a newline, or the default sentence when there are none.
    void GetExplanation(std::ostream& out, int mode, int view) const override;
    // The "KIVLANG" target of the kind's level; std::logic_error for a kind outside 0 to 6.
    const LogTarget& GetLogTarget() const override;

    // Appends the token text block and "  :  " to the text: the usual start of a text.
    void AppendTokenText(const ATex::TokenStringOf& token);

    int GetKind() const { return kind_; }
    bool HasLocation() const { return hasLocation_; }
    const ATex::FileLocationOf* GetLocation() const { return location_.get(); }
    const std::string& GetDefinedAtFile() const { return definedAtFile_; }
    const std::optional<int64_t>& GetDefinedAtLine() const { return definedAtLine_; }
    const ATex::TextObjectArray& GetText() const { return text_; }
    const ATex::TextObjectArray& GetExplanationBlocks() const { return explanation_; }
    // What the thread's message context told when the message was built (core/MessageContext.h);
    // empty outside every context.
    const ATex::TextObjectArray& GetContext() const { return context_; }
    // The id ("PRS9"; "0" for a message type without group) of the message's type.
    std::string GetId() const;

    // Rendered in one mode and view, as a string.
    std::string ToString(int mode = ATex::Plain, int view = ATex::NormalView) const;
    std::string ExplanationString(int mode = ATex::Plain, int view = ATex::NormalView) const;

protected:
    ATex::TextObjectArray& Text() { return text_; }
    ATex::TextObjectArray& Explanation() { return explanation_; }

private:
    // The resolved type record, else the class's own.
    MessageType* CurrentType() const;

    int kind_;
    bool hasLocation_ = false;
    std::unique_ptr<ATex::FileLocationOf> location_;
    std::string definedAtFile_;
    std::optional<int64_t> definedAtLine_;
    ATex::TextObjectArray text_;
    ATex::TextObjectArray explanation_;
    ATex::TextObjectArray context_;
};

// The page shown when the user follows a message link: finds the message type by an id text
// that begins with a headline word and holds the id in parentheses ("ERROR(PRS9)"), and gives
// its prototype rendered as template, two newlines, "Explanation:", a newline and the
// explanation. False when the text is not of that form or names no numbered message.
bool GetMessageExplanationText(std::string_view idText, MessageType*& type, std::string& text);

// The allowed-range text of the out-of-range messages, such as [0..1], ]-Inf..5] or ]0..Inf[:
// '[' for a closed bounded lower limit else ']', the lower limit (formatted with the printf
// format, or "-Inf"), "..", the upper limit (or "Inf"), and ']' for a closed bounded upper limit
// else '['. Each formatted limit is cut to 19 characters.
void FormatRangeText(std::string& out, const char* format, int lower, bool lowerClosed, bool upperClosed,
                     int upper, bool lowerUnbounded, bool upperUnbounded);
void FormatRangeText(std::string& out, const char* format, double lower, bool lowerClosed, bool upperClosed,
                     double upper, bool lowerUnbounded, bool upperUnbounded);
// The same with texts as limits and the format "%s": the examples of the explanations.
void FormatRangeText(std::string& out, const char* format, const char* lower, bool lowerClosed,
                     bool upperClosed, const char* upper, bool lowerUnbounded, bool upperUnbounded);

} // namespace AUsrIO
