#pragma once
// The standard class library's library-initialisation object: it lists the standard classes
// (roots and System values, switches, styles, messages, operations, studies, drawings, charts,
// projects and the standard function classes) in the library's order for the class registry,
// and makes the library's built-in function objects (NumElemOf, strformat, zeros, max, RotMat,
// ObjSearch, ...) in the global root, so that a model calls them by name.

#include "KivStd/functions/BuiltinFunctions.h"
#include "core/ALibraryInit.h"

#include <span>
#include <string_view>

class ALibInitKivStd final : public ALibraryInit {
public:
    // The implemented classes of the standard library's class list, in list order; right after
    // each class, its built-in function objects in the global root.
    void RegisterClasses() override;
    // The standard library's message classes.
    void RegisterMessages() override;
    // The standard library has no self-tests: answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;

    // The built-in function objects of the standard library, in the order they are made.
    static std::span<const KivBuiltInFunction> GetBuiltInFunctions();
};
