#pragma once
// What Kivano is doing while a message arises, as the message tells it after its own text. A
// study that runs its steps is such a context: a message raised on the worker's thread during
// a run says at which step and time of which study it arose,
//   ERROR(OBJ.MCH.KIN3) :   arm.kiv(40)  :   'Study.Kinematics'  :  Kinematic analysis failed in time step 3
//     In study 'Main.Study' at step 3, t = 0.3
//
// Whoever knows the circumstances derives from MessageContext; a MessageContextScope makes it
// the current context of its thread for its lifetime. Scopes nest, and the innermost one
// speaks. A message takes the words of the current context when it is built (core/AStdUsrMsg.h),
// so a message thrown out of the scope keeps them.

namespace ATex {
class TextObjectArray;
}

namespace AUsrIO {

class MessageContext {
public:
    virtual ~MessageContext() = default;
    // Appends the circumstances to a message's text, beginning with a line break; nothing when
    // there is nothing to tell at the moment.
    virtual void AppendTo(ATex::TextObjectArray& text) const = 0;
};

// Makes `context` the current context of the calling thread while it lives, then restores the
// one before. A null context means none: messages built meanwhile tell no circumstances.
class MessageContextScope {
public:
    explicit MessageContextScope(const MessageContext* context);
    ~MessageContextScope();
    MessageContextScope(const MessageContextScope&) = delete;
    MessageContextScope& operator=(const MessageContextScope&) = delete;

private:
    const MessageContext* previous_;
};

// The current context of the calling thread; null outside every scope.
const MessageContext* CurrentMessageContext();
// Appends what the current context of the calling thread tells; nothing without one.
void AppendCurrentMessageContext(ATex::TextObjectArray& text);

} // namespace AUsrIO
