/*
 * Runs the matrix to Euler parameter self test in both precisions when the name matches, counting
 * the pair as one run.
 */
#include "RUzod/ALib_RUzod.h"

#include "RUzod/linalg/EulerParameters.h"

namespace RUzod {

int ALib_RUzod::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    if (testName != "all" && testName != "RUzod::all" && testName != "RUzod::Amatrix2eulerpar")
        return 0;
    errorCount += Amatrix2eulerpar_SelfTest<double>();
    errorCount += Amatrix2eulerpar_SelfTest<float>();
    ++runCount;
    return 1;
}

} // namespace RUzod
