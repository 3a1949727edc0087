#pragma once
// The GUI plug-in library's library-initialisation object: its class list holds the one class
// KivGUIPlugin. It has no message classes of its own and no self-tests.

#include "core/ALibraryInit.h"

class ALibInitKivGUIPlugin final : public ALibraryInit {
public:
    void RegisterClasses() override;
    // Nothing: the library raises only the language core's messages.
    void RegisterMessages() override;
    // Answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
