// What every test of this program stands on, set up before main: a failure while the worker has
// standard output redirected to its log is written to standard error too.

#include "gui/tests/RedirectedOutputReports.h"

#include <gtest/gtest.h>

namespace {

const bool kGlTestProgramSetUp = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new guitest::RedirectedOutputReports);
    return true;
}();

} // namespace
