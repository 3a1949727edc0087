#pragma once
// The desktop library's library-initialisation object: its class list holds the six
// window-state classes that the panes create (ZavuvFileVector, ZavuvCompositeName,
// ZavuvCompositeNameVector, ZavuvClassVector, ZavuvIntVector, ZavuvStringVector), all hidden.
// The library has no message classes of its own and no self-tests.

#include "core/ALibraryInit.h"

class ALibInitMFCEx final : public ALibraryInit {
public:
    void RegisterClasses() override;
    // Nothing: the library raises only the language core's messages.
    void RegisterMessages() override;
    // Answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
