#pragma once
// The numerics library's library-initialisation object. It has no language classes and no
// message classes; it runs the library's self tests.

#include "core/ALibraryInit.h"

namespace RUzod {

class ALib_RUzod : public ALibraryInit {
public:
    void RegisterClasses() override {}
    void RegisterMessages() override {}
    // For "all", "RUzod::all" and "RUzod::Amatrix2eulerpar": runs the conversion's self test in
    // double and in float, adds their failure counts to errorCount and 1 to runCount, and
    // answers 1. Any other name answers 0 and changes nothing.
    int RunSelfTest(std::string_view testName, int& runCount, int& errorCount) override;
};

} // namespace RUzod
