/*
 * Keeps one current context pointer per thread; a scope saves the pointer it replaces and restores
 * it on destruction, so scopes must end in reverse order. The context is not owned and must
 * outlive its scope.
 */
#include "core/MessageContext.h"

namespace AUsrIO {

namespace {

thread_local const MessageContext* current = nullptr;

} // namespace

MessageContextScope::MessageContextScope(const MessageContext* context) : previous_(current) {
    current = context;
}

MessageContextScope::~MessageContextScope() {
    current = previous_;
}

const MessageContext* CurrentMessageContext() {
    return current;
}

void AppendCurrentMessageContext(ATex::TextObjectArray& text) {
    if (current != nullptr)
        current->AppendTo(text);
}

} // namespace AUsrIO
