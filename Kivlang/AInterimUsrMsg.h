#pragma once
// A stand-in for the user messages that the object tree raises (wrong owner, unmet member
// expectations, missing obligatory definitions, circular references, ...) until Kivano's
// catalogue of numbered message classes exists. Each raise names the catalogue class that will
// take its place, so the switch-over is a search for AInterimUsrMsg. It follows the reporting
// rule of user messages: kinds 0 and 1 are dropped, kinds 2 to 4 are written to the log, kinds 5
// (fatal error) and 6 (fatal system error) are thrown.

#include <stdexcept>
#include <string>

class KivObject;
class KivObjectGeneral;
class KivRuntimeClass;

class AInterimUsrMsg : public std::runtime_error {
public:
    enum Kind {
        Notice = 0,
        Warning = 1,
        ImportantNotice = 2,
        ImportantWarning = 3,
        Error = 4,
        FatalError = 5,
        FatalSystemError = 6
    };

    // messageClass: the name of the catalogue class this message stands for; object: the object
    // the message is about (may be null); text: the message text as the user reads it.
    AInterimUsrMsg(std::string messageClass, Kind kind, const KivObject* object, const std::string& text);

    const std::string& GetMessageClass() const { return m_messageClass; }
    Kind GetKind() const { return m_kind; }
    const KivObject* GetObject() const { return m_object; }

    // Drops, logs or throws a copy of the message according to its kind.
    void Report() const;

private:
    std::string m_messageClass;
    Kind m_kind;
    const KivObject* m_object;
};

// The class name of an object or a class as the stand-in texts write it; "'No Object'" for none.
std::string InterimClassName(const KivObjectGeneral* object);
std::string InterimClassName(const KivRuntimeClass* runtimeClass);
