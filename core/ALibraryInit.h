#pragma once
// ALibraryInit: what one of Kivano's libraries (the numerics, the language core, the standard
// class library, the mechanical model library, the GUI plug-ins, the user interface) hands to
// the class registry at start-up: the class descriptors of its language classes, its message
// classes, and the self-tests it can run. Each library derives one class from it; start-up makes
// one object of each and enters it in the library registry (Kivlang/ALibraryRegistry.h), which
// asks each library for its classes and messages once.

#include <string_view>
#include <vector>

class KivRuntimeClass;
class MessageType;

// Returns the message-type record of one message class, building it on its first call.
using MessageTypeGetter = MessageType* (*)();

class ALibraryInit {
public:
    ALibraryInit() = default;
    ALibraryInit(const ALibraryInit&) = delete;
    ALibraryInit& operator=(const ALibraryInit&) = delete;
    virtual ~ALibraryInit() = default;

    // Appends the descriptors of the library's classes to GetClasses(), in the library's order.
    virtual void RegisterClasses() = 0;
    // Appends the getters of the library's message classes to GetMessageTypeGetters() and enters
    // each message class in its message group.
    virtual void RegisterMessages() = 0;
    // Runs the named self-test when the library owns it: adds the tests run to `runCount` and
    // the errors found to `errorCount`, and answers 1; answers 0 for any other name.
    virtual int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) = 0;

    const std::vector<const KivRuntimeClass*>& GetClasses() const { return m_classes; }
    const std::vector<MessageTypeGetter>& GetMessageTypeGetters() const { return m_messageTypeGetters; }

protected:
    std::vector<const KivRuntimeClass*> m_classes;
    std::vector<MessageTypeGetter> m_messageTypeGetters;
};
