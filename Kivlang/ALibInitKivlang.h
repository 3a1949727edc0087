#pragma once
// The language core's library-initialisation object: it lists the core classes (folders,
// values, references) in the core's order for the class registry.

#include "core/ALibraryInit.h"

class ALibInitKivlang final : public ALibraryInit {
public:
    // The implemented classes of the core's class list, in list order.
    void RegisterClasses() override;
    // Numbers the language core's message classes in their groups and lists their type getters.
    void RegisterMessages() override;
    // The language core has no self-tests: answers 0.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
