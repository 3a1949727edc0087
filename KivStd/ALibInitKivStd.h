#pragma once
// The standard class library's library-initialisation object: it lists the standard classes
// (roots and System values, switches, styles, messages, operations, studies, drawings, charts,
// projects and the standard function classes) in the library's order for the class registry.

#include "core/ALibraryInit.h"

class ALibInitKivStd final : public ALibraryInit {
public:
    // The implemented classes of the standard library's class list, in list order.
    void RegisterClasses() override;
    // The standard library's message classes.
    void RegisterMessages() override;
    // The standard library has no self-tests: answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
