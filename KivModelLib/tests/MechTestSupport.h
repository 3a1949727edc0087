#pragma once
// Model loads for the mechanical library's tests: the standard application with the mechanical
// model library among Kivano's modules.

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/tests/StdAppTestSupport.h"

namespace mechtest {

class MechAppTest : public stdapptest::StdAppTest {
protected:
    MechAppTest() { testModule = KivModelLibModule(); }
};

} // namespace mechtest
