#pragma once
// Model loads for the mechanical library's tests: the standard application with the mechanical
// model library among Kivano's modules.

#include "KivModelLib/KivModelLibModule.h"
#include "KivStd/tests/StdAppTestSupport.h"
#include "Kivlang/KivTreeRoots.h"

namespace mechtest {

class MechAppTest : public stdapptest::StdAppTest {
protected:
    MechAppTest() { testModule = KivModelLibModule(); }
};

// Makes a folder the current model root for its lifetime, for objects built outside a load.
class ModelRootScope {
public:
    explicit ModelRootScope(KivFolder* root) { KivTreeRoots::SetModelRoot(root); }
    ~ModelRootScope() { KivTreeRoots::SetModelRoot(nullptr); }
    ModelRootScope(const ModelRootScope&) = delete;
    ModelRootScope& operator=(const ModelRootScope&) = delete;
};

} // namespace mechtest
