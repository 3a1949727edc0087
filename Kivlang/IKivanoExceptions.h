#pragma once
// The exceptions with which the worker steers its own loops. They are thrown by value and are
// no errors: a control exception unwinds nested loops down to the macro level that handles it,
// and the exit exception ends the worker's loop when Kivano closes.

#include <cstdint>

class KivObject;

namespace IKivano {

// Unwinds nested worker loops down to a macro level: the loop whose macro bound covers the level
// drops the macro frames above it and goes on. Level -1 passes through every nested loop and
// is dropped by the outermost one.
class AWorkerControlException {
public:
    AWorkerControlException(std::int32_t level, KivObject* object) : m_level(level), m_object(object) {}

    std::int32_t GetLevel() const { return m_level; }
    // The model object of the macro whose level is meant; may be null.
    KivObject* GetObject() const { return m_object; }

private:
    std::int32_t m_level;
    KivObject* m_object;
};

// Ends the worker's loop (and with it the worker thread) once exit was requested, or when the
// console reaches the end of its input.
class AWorker_AppExitException {};

} // namespace IKivano
