#pragma once
// Drivers and trajectories in loaded models for the tests: a test-only parameter function that a
// model can declare, and a fixture that starts Kivano with it.
//
//   TestTimeFun F = { Coef = {{c00, c01, ...}, ...}; Wave = {w0, ...}; AsMatrix = 0; };
//
// Output i is the polynomial sum over k of Coef[i][k]·t^k plus Wave[i]·sin(t); with AsMatrix = 1
// the output is a column (n × 1 matrix) instead of a vector. Its derivatives follow exactly.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/ALibraryInit.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

class KivIntVar;
class KivRuntimeClass;
class KivMatrix;
class KivVector;

namespace drivertest {

// The class kinds as the class tables' rows write them.
constexpr KivClassKind C = KivClassKind::Creatable;
constexpr KivClassKind A = KivClassKind::Abstract;
constexpr KivClassKind H = KivClassKind::Hidden;

class TestTimeFun : public KivParamFun {
    KIV_RUNTIME_CLASS(TestTimeFun)
    TestTimeFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void PrepareFunctionData() override;
    void Evaluate(double* out, double t) override { EvaluateDerivative(out, t, 0); }
    void EvaluateDerivative(double* out, double t, int order) override;

private:
    KivMatrix* m_coef;
    KivVector* m_wave;
    KivIntVar* m_asMatrix;
};

// The test classes as a module Kivano starts with.
KivanoModule DriverTestModule();

class DriverAppTest : public mechtest::MechAppTest {
protected:
    DriverAppTest();
    void SetUp() override;
    void TearDown() override;
    // Writes the text as a model file and loads it: the message that stopped the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> LoadText(const std::string& text, const char* file = "model.kiv");
    // The text of the message that stopped loading the text, with the log; empty when it loaded.
    std::string LoadError(const std::string& text);
    // The registered descriptor of a creatable, abstract or hidden class; null when there is none.
    static const KivRuntimeClass* Descriptor(const std::string& name);
    // The classes' names, in order.
    static std::vector<std::string> Names(const std::vector<const KivRuntimeClass*>& classes);
    // One is-a question of a class table: whether the class derives from the base (a declarable
    // class or a registered one).
    struct IsA {
        const char* name;
        const char* base;
        bool answer;
    };
    static void ExpectIsA(const IsA& question);
    // The class descriptors the libraries list, once per listing: by the mechanical library and
    // by every other library.
    struct LibraryListings {
        std::multiset<const KivRuntimeClass*> mechanical;
        std::multiset<const KivRuntimeClass*> other;
    };
    static LibraryListings ListedClasses();
    // Checks a registered class's name, kind, base and own description.
    static void ExpectDescriptor(const KivRuntimeClass& descriptor, const char* name, KivClassKind kind,
                                 const char* base, const char* description);
};

} // namespace drivertest
