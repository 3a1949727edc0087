#include "core/AUsrMsg.h"

#include "core/LogStream.h"
#include "core/LogTarget.h"

namespace AUsrIO {

namespace {

struct KindWords {
    const char* kindName;
    const char* headline;
};

constexpr KindWords kindWords[] = {
    {"Message/notice", "NOTICE"},     {"Warning", "WARNING"}, {"Important notice", "NOTICE"},
    {"Important warning", "WARNING"}, {"Error", "ERROR"},     {"Fatal error", "ERROR"},
    {"Fatal system error", "ERROR"},
};

bool IsKind(int kind) {
    return kind >= Notice && kind <= FatalSystemError;
}

} // namespace

const char* KindName(int kind) {
    return IsKind(kind) ? kindWords[kind].kindName : nullptr;
}

const char* HeadlineWord(int kind) {
    return IsKind(kind) ? kindWords[kind].headline : nullptr;
}

ATex::TextObject* AUsrMsg::Clone(TextObject*) const {
    return nullptr;
}

void AUsrMsg::Write(std::ostream&, int, int) const {}

MessageType* AUsrMsg::GetMessageType() const {
    return nullptr;
}

void AUsrMsg::Report(const char*, int) const {}

const char* AUsrMsg::GetKindName() const {
    return nullptr;
}

void AUsrMsg::Render(std::ostream&, int, int) const {}

void AUsrMsg::GetExplanation(std::ostream&, int, int) const {}

const LogTarget& AUsrMsg::GetLogTarget() const {
    return LogTargets::Kivlang.Info;
}

void AUsrMsg::WriteToLog(const AUsrMsg& message) {
    LogStream stream(message.GetLogTarget());
    message.Render(stream, messageSettings.renderMode, ATex::NormalView);
}

} // namespace AUsrIO
