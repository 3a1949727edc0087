#pragma once
// The mechanical model library's library-initialisation object: its class list names the
// mechanical classes (frames, nodes, segments, their drawings, ...) and its message list the
// messages of the mechanical studies, solvers and design studies, numbered in their groups in
// the library's order. Its class registration also makes the library's built-in functions in the
// global root: the surface-vertex functions "STL_Size" and "STL_Vertices", the matrix functions
// "LAPACK_geev", "LAPACK_getrs", "LAPACK_syevd" and "LAPACK_sysv", and the change of frame
// "transf3D". It has no self-tests.

#include "core/ALibraryInit.h"

class ALibInitKivModelLib final : public ALibraryInit {
public:
    // The implemented classes of the library's class list, in list order, then the library's
    // built-in function objects.
    void RegisterClasses() override;
    void RegisterMessages() override;
    // Answers 0 and leaves the counters alone.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};
