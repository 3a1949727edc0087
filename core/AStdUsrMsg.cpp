/*
 * Builds the standard user messages, renders them and decides whether one is thrown, logged or
 * dropped. A constructor takes the kind, the place and the opening blocks and captures the
 * thread's message context at once; derived classes can then add text and explanation blocks.
 * Report compares the kind with the thresholds of messageSettings. The headline written by Render
 * is also the form that GetMessageExplanationText takes apart to find a message type and its
 * prototype, so the two must change together.
 */
#include "core/AStdUsrMsg.h"

#include "core/Format.h"
#include "core/LogTarget.h"
#include "core/MessageContext.h"
#include "core/MessageGroup.h"

#include <sstream>
#include <stdexcept>

namespace AUsrIO {

MessageOrigin OriginAt(const char* path, std::optional<int64_t> line) {
    MessageOrigin origin;
    if (path != nullptr)
        origin.location = std::make_unique<ATex::FileLocationOf>(path, line);
    return origin;
}

AStdUsrMsg::AStdUsrMsg(int kind) : kind_(kind) {
    AppendCurrentMessageContext(context_);
}

AStdUsrMsg::AStdUsrMsg(int kind, const char* path, std::optional<int64_t> line)
    : AStdUsrMsg(kind, OriginAt(path, line)) {}

// hasLocation_ is declared ahead of location_ and so is set while origin.location still holds its
// pointer; in the other order it would read a pointer already moved out.
AStdUsrMsg::AStdUsrMsg(int kind, MessageOrigin origin)
    : kind_(kind), hasLocation_(origin.location != nullptr), location_(std::move(origin.location)),
      definedAtFile_(std::move(origin.definedAtFile)), definedAtLine_(origin.definedAtLine),
      text_(std::move(origin.opening)) {
    AppendCurrentMessageContext(context_);
}

// The location is cloned because a unique_ptr cannot be copied. A copy made as a plain AStdUsrMsg,
// as Report makes it, answers null from its own GetMessageType, so the type record is asked of the
// source, whose override still applies; otherwise the copy's id would be lost.
AStdUsrMsg::AStdUsrMsg(const AStdUsrMsg& other)
    : AUsrMsg(other), kind_(other.kind_), hasLocation_(other.hasLocation_),
      definedAtFile_(other.definedAtFile_), definedAtLine_(other.definedAtLine_), text_(other.text_),
      explanation_(other.explanation_), context_(other.context_) {
    if (other.location_)
        location_.reset(static_cast<ATex::FileLocationOf*>(other.location_->Clone(nullptr)));
    if (resolvedType_ == nullptr)
        resolvedType_ = other.GetMessageType();
}

AStdUsrMsg::~AStdUsrMsg() = default;

MessageType* AStdUsrMsg::GetMessageType() const {
    return nullptr;
}

MessageType* AStdUsrMsg::CurrentType() const {
    return resolvedType_ != nullptr ? resolvedType_ : GetMessageType();
}

std::string AStdUsrMsg::GetId() const {
    const MessageType* type = CurrentType();
    return type != nullptr ? type->GetId('.') : MessageType().GetId('.');
}

const char* AStdUsrMsg::GetKindName() const {
    return KindName(kind_);
}

const LogTarget& AStdUsrMsg::GetLogTarget() const {
    switch (kind_) {
    case Notice:
    case ImportantNotice:
        return LogTargets::Kivlang.Info;
    case Warning:
    case ImportantWarning:
        return LogTargets::Kivlang.Warning;
    case Error:
    case FatalError:
        return LogTargets::Kivlang.Error;
    case FatalSystemError:
        return LogTargets::Kivlang.Critical;
    default:
        throw std::logic_error("unhandled message type");
    }
}

void AStdUsrMsg::Render(std::ostream& out, int mode, int view) const {
    const char* word = HeadlineWord(kind_);
    const std::string headline = std::string(word != nullptr ? word : "") + "(" + GetId() + ")";
    if (mode == ATex::Markup)
        out << "<kv:msg>" << headline << "</kv:msg>";
    else
        out << headline;
    out << " :   ";
    if (hasLocation_ && location_) {
        location_->Write(out, mode, view);
        out << "  :   ";
        // A defined-at line of -1 hides the defined-at place, while a missing line does not.
        const bool definedAtShown = !definedAtFile_.empty() && (!definedAtLine_ || *definedAtLine_ != -1);
        const bool samePlace = definedAtFile_ == location_->GetPath() && definedAtLine_.has_value() &&
                               *definedAtLine_ == location_->GetLine().value_or(0);
        if (definedAtShown && !samePlace) {
            out << "  Defined at :   ";
            ATex::FileLocationOf(definedAtFile_, definedAtLine_, std::nullopt, "").Write(out, mode, view);
            out << "  :   ";
        }
    }
    text_.Write(out, mode, view);
    context_.Write(out, mode, view);
    out << '\n';
}

void AStdUsrMsg::GetExplanation(std::ostream& out, int mode, int view) const {
    if (explanation_.IsEmpty())
        out << "Sorry - there is no detailed description or explanation related to this message.";
    else
        explanation_.Write(out, mode, view);
    out << '\n';
}

// The throw threshold is tested first, so a kind that reaches it is thrown whatever the report
// threshold says. With 5 for throwing and 2 for reporting, kind 6 is thrown, kind 3 logged and
// kind 1 dropped.
void AStdUsrMsg::Report(const char*, int) const {
    if (kind_ >= messageSettings.throwThreshold)
        throw AStdUsrMsg(*this);
    if (kind_ < messageSettings.reportThreshold)
        return;
    WriteToLog(*this);
}

void AStdUsrMsg::AppendTokenText(const ATex::TokenStringOf& token) {
    text_.AppendObject(token).AppendText("  :  ");
}

std::string AStdUsrMsg::ToString(int mode, int view) const {
    std::ostringstream out;
    Render(out, mode, view);
    return out.str();
}

std::string AStdUsrMsg::ExplanationString(int mode, int view) const {
    std::ostringstream out;
    GetExplanation(out, mode, view);
    return out.str();
}

bool GetMessageExplanationText(std::string_view idText, MessageType*& type, std::string& text) {
    const char* word = nullptr;
    // HeadlineWord must answer a text for each kind in this range, as a string_view cannot be
    // built from null.
    for (int kind = Notice; kind <= FatalSystemError && word == nullptr; ++kind)
        if (idText.substr(0, std::string_view(HeadlineWord(kind)).size()) == HeadlineWord(kind))
            word = HeadlineWord(kind);
    if (word == nullptr)
        return false;
    const std::string_view rest = idText.substr(std::string_view(word).size());
    // For "ERROR(PRS9)" rest is "(PRS9)" and close is 5, so the id is the 4 characters from index
    // 1, "PRS9". What follows the ")" is ignored.
    const size_t close = rest.find(')');
    if (rest.empty() || rest.front() != '(' || close == std::string_view::npos)
        return false;
    MessageType* found = FindMessageTypeById(rest.substr(1, close - 1));
    if (found == nullptr)
        return false;
    // The outputs are set from here on, when the search has succeeded. A type without a prototype
    // gives an empty text and still answers true.
    type = found;
    std::ostringstream out;
    if (const AStdUsrMsg* prototype = found->GetPrototype()) {
        prototype->Render(out, ATex::Plain, ATex::TemplateView);
        out << "\n\nExplanation:\n";
        prototype->GetExplanation(out, ATex::Plain, ATex::NormalView);
    }
    text = out.str();
    return true;
}

namespace {

constexpr size_t maxLimitLength = 19;

// An open or unbounded end turns its bracket outwards: 0 closed to 5 open gives "[0..5[". The
// value of an unbounded side is not formatted. `format` must fit T as printf requires, "%s" for
// texts, since a mismatch is undefined.
template <typename T>
void FormatRange(std::string& out, const char* format, T lower, bool lowerClosed, bool upperClosed, T upper,
                 bool lowerUnbounded, bool upperUnbounded) {
    out = (lowerClosed && !lowerUnbounded) ? "[" : "]";
    out += lowerUnbounded ? std::string("-Inf") : StringPrintf(format, lower).substr(0, maxLimitLength);
    out += "..";
    out += upperUnbounded ? std::string("Inf") : StringPrintf(format, upper).substr(0, maxLimitLength);
    out += (upperClosed && !upperUnbounded) ? "]" : "[";
}

} // namespace

void FormatRangeText(std::string& out, const char* format, int lower, bool lowerClosed, bool upperClosed,
                     int upper, bool lowerUnbounded, bool upperUnbounded) {
    FormatRange(out, format, lower, lowerClosed, upperClosed, upper, lowerUnbounded, upperUnbounded);
}

void FormatRangeText(std::string& out, const char* format, double lower, bool lowerClosed, bool upperClosed,
                     double upper, bool lowerUnbounded, bool upperUnbounded) {
    FormatRange(out, format, lower, lowerClosed, upperClosed, upper, lowerUnbounded, upperUnbounded);
}

void FormatRangeText(std::string& out, const char* format, const char* lower, bool lowerClosed,
                     bool upperClosed, const char* upper, bool lowerUnbounded, bool upperUnbounded) {
    FormatRange(out, format, lower != nullptr ? lower : "", lowerClosed, upperClosed,
                upper != nullptr ? upper : "", lowerUnbounded, upperUnbounded);
}

} // namespace AUsrIO
