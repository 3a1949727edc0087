// Joints per time step, on a generated chain loaded like any model: a ground frame and N rods,
// each hanging from the one before by a joint (revolute about z, universal about x and z,
// spherical, revolute about x, in turn).
//
// BM_JointChainStep: one position and one velocity pass over the joints (each refreshing its
// constraint, its linear and rotational measures and their frames), then the frame Jacobians of
// the inner measures, of the constraints and of the joints, and the segment blocks of the
// constraints. N = 30 is the chain of record; 10 and 90 show how the step grows. Counters:
// "us_per_joint" (time per step and joint) and "allocs_per_step" (heap allocations in one step,
// which the per-step work should not make).

#include "KivModelLib/bench/BenchModel.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "RUzod/tests/AllocationCount.h"
#include "core/tests/CountingOperatorNew.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The program's heap allocations, counted by every form of operator new (replaced in this file),
// for this benchmark and the others of the program.
long TestAllocationCount() {
    return CountedHeapAllocations();
}

namespace {

// The chain's model text: rods of 0.3 along their y axes, hanging straight down from the ground.
std::string ChainModel(int n) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    for (int i = 1; i <= n; ++i) {
        const std::string seg = "S" + std::to_string(i);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.01, 0.001, 0.01}; r0 = {0.0, " +
                std::to_string(-0.3 * i + 0.15) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        const std::string frames =
            "KivRefFrame &F0 = " + parent + "; KivRefFrame &F1 = Main." + seg + ".Top;";
        const std::string name = "J" + std::to_string(i);
        switch (i % 4) {
        case 1:
            text += "  KivRevoluteJoint " + name + " = { Axis = z; " + frames + " };\n";
            break;
        case 2:
            text += "  KivUniversalJoint " + name + " = { Axis1 = x; Axis2 = z; " + frames + " };\n";
            break;
        case 3:
            text += "  KivSphericalJoint " + name + " = { " + frames + " };\n";
            break;
        default:
            text += "  KivRevoluteJoint " + name + " = { Axis = x; " + frames + " };\n";
            break;
        }
    }
    return text + "};\n";
}

class JointChain {
public:
    explicit JointChain(int n) : m_model("jointbench-" + std::to_string(n), ChainModel(n)) {
        KivMainFolder& main = m_model.Main();
        for (int i = 1; i <= n; ++i) {
            m_segments.push_back(KivSeg::DynamicCast(main.FindByPath(("S" + std::to_string(i)).c_str())));
            m_joints.push_back(
                dynamic_cast<KivStdJoint*>(main.FindByPath(("J" + std::to_string(i)).c_str())));
        }
        for (KivStdJoint* joint : m_joints)
            if (joint == nullptr)
                throw std::runtime_error("the chain model did not load");
    }
    // The rods turned a little further, then the passes and the Jacobians.
    void Step() {
        m_t += 0.001;
        for (std::size_t i = 0; i < m_segments.size(); ++i) {
            const double angle = 0.3 * std::sin(m_t + 0.1 * static_cast<double>(i));
            const double pos[7] = {0.01 * std::sin(m_t),
                                   -0.3 * static_cast<double>(i + 1) + 0.15,
                                   0.0,
                                   std::cos(angle / 2),
                                   0.0,
                                   0.0,
                                   std::sin(angle / 2)};
            const double vel[6] = {0.01 * std::cos(m_t), 0.0, 0.0, 0.0, 0.0, 0.3 * std::cos(m_t)};
            m_segments[i]->SetPosCoordinates(pos);
            m_segments[i]->SetVelCoordinates(vel);
        }
        ++gMechUpdateStamp;
        for (KivStdJoint* joint : m_joints)
            joint->UpdatePos();
        ++gMechUpdateStamp;
        for (KivStdJoint* joint : m_joints)
            joint->UpdateVel();
        for (KivStdJoint* joint : m_joints) {
            joint->GetLinear().ComputeJacobians();
            joint->GetOrientation().ComputeJacobians();
            joint->GetConstraints().ComputeJacobians();
            joint->GetConstraints().ComputeSegmentJacobians();
            joint->ComputeJacobians();
        }
    }

private:
    BenchModel m_model;
    std::vector<KivSeg*> m_segments;
    std::vector<KivStdJoint*> m_joints;
    double m_t = 0.0;
};

void BM_JointChainStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    JointChain chain(n);
    for (int i = 0; i < 20; ++i)
        chain.Step();
    const long before = CountedHeapAllocations();
    chain.Step();
    const long allocations = CountedHeapAllocations() - before;
    const auto start = std::chrono::steady_clock::now();
    long steps = 0;
    for (auto _ : state) {
        chain.Step();
        ++steps;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["joints"] = n;
    state.counters["us_per_joint"] = steps > 0 ? 1e6 * seconds / static_cast<double>(steps) / n : 0.0;
    state.counters["allocs_per_step"] = static_cast<double>(allocations);
}

} // namespace

BENCHMARK(BM_JointChainStep)->Arg(10)->Arg(30)->Arg(90)->Unit(benchmark::kMicrosecond);
