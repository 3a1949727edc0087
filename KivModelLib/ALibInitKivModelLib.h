#pragma once
// The mechanical model library's library-initialisation object: its class list names the
// mechanical classes (frames, nodes, segments, their drawings, ...) and its message list the
// messages of the mechanical studies, solvers and design studies, numbered in their groups in
// the library's order. It makes the library's built-in function objects ("STL_Size",
// "STL_Vertices") in the global root. It has no self-tests.

#include "core/ALibraryInit.h"

class ALibInitKivModelLib final : public ALibraryInit {
public:
    void RegisterClasses() override;
    void RegisterMessages() override;
    // Answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
