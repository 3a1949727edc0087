/*
 * Holds the kind words, the render mode and the route of a message to the log. WriteToLog asks the
 * message for its target, counts and collects it if it is an error, then renders it to a log
 * stream. The message base itself writes nothing and answers null for its type and kind name,
 * leaving content to derived classes. Render mode and error count are shared by all threads, while
 * the error text collector is per thread.
 */
#include "core/AUsrMsg.h"
#include "core/ScopedErrorTexts.h"

#include "core/LogStream.h"
#include "core/LogTarget.h"

#include <atomic>
#include <sstream>

namespace AUsrIO {

namespace {

struct KindWords {
    const char* kindName;
    const char* headline;
};

// Indexed by MessageKind, so the order must follow the enum: kind 5 gives "Fatal error" and
// "ERROR".
constexpr KindWords kindWords[] = {
    {"Message/notice", "NOTICE"},     {"Warning", "WARNING"}, {"Important notice", "NOTICE"},
    {"Important warning", "WARNING"}, {"Error", "ERROR"},     {"Fatal error", "ERROR"},
    {"Fatal system error", "ERROR"},
};

bool IsKind(int kind) {
    return kind >= Notice && kind <= FatalSystemError;
}

std::atomic<int> renderMode{messageSettings.renderMode};

} // namespace

int GetRenderMode() {
    return renderMode.load(std::memory_order_relaxed);
}

void SetRenderMode(int mode) {
    renderMode.store(mode, std::memory_order_relaxed);
}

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

namespace {
std::atomic<unsigned long> writtenErrors{0};
thread_local ScopedErrorTexts* currentErrorTexts = nullptr;
} // namespace

// Collectors nest: each remembers the one it replaces, so they must end in reverse order on the
// thread that created them.
ScopedErrorTexts::ScopedErrorTexts() : previous_(currentErrorTexts) {
    currentErrorTexts = this;
}

ScopedErrorTexts::~ScopedErrorTexts() {
    currentErrorTexts = previous_;
}

void AUsrMsg::WriteToLog(const AUsrMsg& message) {
    const LogTarget& target = message.GetLogTarget();
    // Lower levels are more severe, so this takes in errors and anything worse.
    if (target.level <= LogError) {
        writtenErrors.fetch_add(1, std::memory_order_relaxed);
        if (currentErrorTexts != nullptr) {
            std::ostringstream text;
            // Collected texts are plain whatever the render mode, and only the innermost collector
            // receives them.
            message.Render(text, ATex::Plain, ATex::NormalView);
            currentErrorTexts->texts_.push_back(text.str());
        }
    }
    LogStream stream(target);
    message.Render(stream, GetRenderMode(), ATex::NormalView);
}

unsigned long AUsrMsg::GetWrittenErrorCount() {
    return writtenErrors.load(std::memory_order_relaxed);
}

} // namespace AUsrIO
