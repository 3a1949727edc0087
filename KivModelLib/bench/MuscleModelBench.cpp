// Time per muscle per step of each muscle model, stage by stage: the force stage (a forced
// strength update), the output stage (the unforced length update, which skips the strength
// when nothing moved since the force stage, and the state for the recruited force) and the
// metabolic stage (a B-type metabolic model). The muscle moves a little every step, as in an
// analysis. Every run also times the constant-strength model's whole step in the same process
// and prints the ratio ("step_vs_constant"); for the three-element model it also prints the
// residual evaluations per step of its two equilibrium searches.
//
// BM_ViaPointMuscleStep: a whole muscle, a KivViaPointMuscle of a loaded model whose rod moves
// every step, through one analysis step: the position stage (the rod's nodes and the polyline),
// the velocity stage, the frame Jacobians of the path, the force stage (length and strength
// through the model) and the output stage (tendon force, state, energies, powers, metabolic
// power) with a recruited force. Arguments: the muscle model (as above) and the number of via
// points (2 to 10). Its counters give each stage's time per step, clock reads included
// ("pos_ns", "vel_ns", "jac_ns", "force_ns", "output_ns"), and the ratio of the path's own work
// (position, velocity and Jacobians) to the same path computed with Eigen in the same process
// ("path_vs_eigen": node positions and velocities from the rod's state, length, rate and the
// unit-vector Jacobian blocks), and the heap allocations per step ("allocs_per_step").

#include "KivGUIPlugin/KivGUIPluginModule.h"
#include "KivModelLib/KivModelLibModule.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/muscles/KivMetabModel.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/KivMuscleModel.h"
#include "KivModelLib/muscles/KivMuscleModel3E.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivStd/KivStdApp.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/tests/HeadlessStdApp.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "RUzod/tests/AllocationCount.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Kivano started with the modules a model load needs, and a standard application that loads the
// rigs' models from a scratch folder.
using BenchApp = HeadlessStdApp;

struct Started {
    Started() {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivGUIPluginModule(),
                                        KivModelLibModule()};
        KivanoStartup(modules);
        folder = std::filesystem::temp_directory_path() / ("kivano-muscle-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        app = std::make_unique<BenchApp>();
        app->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        (folder / "tmp").string().c_str(), nullptr, nullptr);
    }
    ~Started() {
        app.reset();
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::unique_ptr<BenchApp> app;
};

Started& Kivano() {
    static Started started;
    return started;
}

enum class Kind { Constant = 0, TwoElement = 1, ThreeElement = 2 };

const char* ModelText(Kind kind) {
    switch (kind) {
    case Kind::Constant:
        return "KivMuscleModel MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; };";
    case Kind::TwoElement:
        return "KivMuscleModel2ELin MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; Lt0 = 0.25; Epsilon0 = 0.05; "
               "V0 = 1.0; };";
    case Kind::ThreeElement:
        break;
    }
    return "KivMuscleModel3E MM = { F0 = 1000; Lf0 = 0.1; Vol0 = 0.0005; Lt0 = 0.25; Epsilon0 = 0.05; "
           "Gamma0 = 0.2; Fcfast = 0.5; };";
}

// A loaded model with one muscle model of the kind and a B-type metabolic model, and a muscle
// that reads them. One rig lives at a time: the application holds one model.
class MuscleRig final : public KivModelledMuscle {
public:
    explicit MuscleRig(Kind kind) {
        Started& kivano = Kivano();
        const std::filesystem::path file = kivano.folder / "muscle.kiv";
        std::ofstream(file) << "Main = {\n  " << ModelText(kind) << "\n  KivMetabModelB Metab = {};\n};\n";
        kivano.app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        m_model = KivMuscleModel::DynamicCast(kivano.app->GetMainFolder().FindByPath("MM"));
        m_metab = dynamic_cast<KivMetabModelB*>(kivano.app->GetMainFolder().FindByPath("Metab"));
        if (m_model == nullptr || m_metab == nullptr)
            throw std::runtime_error("the muscle model did not load");
    }
    ~MuscleRig() override { Kivano().app->CloseModel(nullptr); }

    KivObject& GetMuscleObject() override { return *m_model; }
    KivMuscleModel& GetMuscleModel() override { return *m_model; }
    double GetActivity() override { return m_activity; }
    double GetNominalStrength() override { return m_model->GetF0(); }
    double GetMusclePower() override { return m_power; }

    // One step at step number i: the length moves around Lf0 + Lt0 on a slow sine.
    void ForceStage(int i) {
        const double phase = 0.001 * i;
        m_lmt = 0.35 + 0.02 * std::sin(phase);
        m_lmtDot = 0.02 * std::cos(phase);
        m_model->SetLengthAndVelocity(m_lmt, m_lmtDot, true);
    }
    void OutputStage() {
        m_model->SetLengthAndVelocity(m_lmt, m_lmtDot, false);
        const double force = m_model->GetFt0() + 0.3 * m_model->GetFt0Grad();
        m_model->SetForce(force);
        m_activity = m_model->GetCorrectedActivity();
        m_power = -force * m_lmtDot;
    }
    double MetabolicStage() {
        m_metab->ComputeMetabolism(*this, m_rates);
        return m_rates.metabolicPower;
    }
    double Step(int i) {
        ForceStage(i);
        OutputStage();
        return MetabolicStage();
    }
    KivMuscleModel& Model() { return *m_model; }

private:
    KivMuscleModel* m_model = nullptr;
    KivMetabModelB* m_metab = nullptr;
    KivMetabolicRates m_rates;
    double m_lmt = 0.0;
    double m_lmtDot = 0.0;
    double m_activity = 0.0;
    double m_power = 0.0;
};

// Seconds per whole step.
double TimeSteps(MuscleRig& rig, int steps) {
    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        sink += rig.Step(i);
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
}

double ConstantPeer() {
    MuscleRig peer(Kind::Constant);
    TimeSteps(peer, 2000);
    return TimeSteps(peer, 200000);
}

void Report(benchmark::State& state, MuscleRig& rig, double peer, Kind kind) {
    state.counters["step_vs_constant"] = TimeSteps(rig, kind == Kind::ThreeElement ? 20000 : 200000) / peer;
    if (auto* three = dynamic_cast<KivMuscleModel3E*>(&rig.Model())) {
        const std::int64_t before = three->GetResidualCount();
        const int steps = 1000;
        for (int i = 0; i < steps; ++i)
            rig.Step(i);
        state.counters["residuals_per_step"] =
            static_cast<double>(three->GetResidualCount() - before) / static_cast<double>(steps);
    }
}

void BM_WholeStep(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const double peer = ConstantPeer();
    MuscleRig rig(kind);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.Step(i++));
    Report(state, rig, peer, kind);
}

void BM_ForceStage(benchmark::State& state) {
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        rig.ForceStage(i++);
        benchmark::DoNotOptimize(rig.Model().GetStrength());
    }
}

void BM_OutputStage(benchmark::State& state) {
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    rig.ForceStage(1);
    for (auto _ : state) {
        rig.OutputStage();
        benchmark::DoNotOptimize(rig.Model().GetLt());
    }
}

void BM_MetabolicStage(benchmark::State& state) {
    MuscleRig rig(static_cast<Kind>(state.range(0)));
    rig.ForceStage(1);
    rig.OutputStage();
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.MetabolicStage());
}

// --- A whole via-point muscle ----------------------------------------------------------------------

// The rod's via points in its own axes: on a helix around its long axis, so that no two segments
// of the path are parallel. The first via point is fixed on the ground at kGroundPoint.
constexpr double kGroundPoint[3] = {0.35, 0.0, 0.0};

Eigen::Vector3d RodPoint(int k) {
    return {0.05 * std::cos(k), -0.05 * k, 0.05 * std::sin(k)};
}

std::string ViaPointModel(Kind kind, int points) {
    std::string text = "Main = {\n  KivFixedRefFrame G = { KivRefNode O = { sRel = {" +
                       std::to_string(kGroundPoint[0]) +
                       ", 0.0, 0.0}; }; };\n"
                       "  KivSeg S = {\n    Mass = 1.0; Jii = {1.0, 1.0, 1.0};\n";
    for (int k = 1; k < points; ++k) {
        const Eigen::Vector3d s = RodPoint(k);
        text += "    KivRefNode N" + std::to_string(k) + " = { sRel = {" + std::to_string(s.x()) + ", " +
                std::to_string(s.y()) + ", " + std::to_string(s.z()) + "}; };\n";
    }
    text += "  };\n  KivViaPointMuscle M = {\n    KivRefFrame &P0 = Main.G.O;\n";
    for (int k = 1; k < points; ++k)
        text += "    KivRefFrame &P" + std::to_string(k) + " = Main.S.N" + std::to_string(k) + ";\n";
    return text + "    " + ModelText(kind) +
           "\n    MetabModel = &Main.Metab;\n  };\n  KivMetabModelB Metab = {};\n};\n";
}

// The rod's state at step i: a small sway and turn about z, with constant rates.
struct RodState {
    double q[7];
    double v[6];
};

RodState RodAt(int i) {
    const double phase = 0.001 * i;
    const double angle = 0.2 * std::sin(phase);
    return {{0.01 * std::sin(phase), 0.01 * std::cos(phase), 0.0, std::cos(angle / 2), 0.0, 0.0,
             std::sin(angle / 2)},
            {0.01, -0.02, 0.005, 0.1, 0.0, 0.3}};
}

struct StageTimes {
    double pos = 0, vel = 0, jac = 0, force = 0, output = 0;
};

// A loaded model with one via-point muscle; one rig lives at a time.
class ViaPointRig {
public:
    ViaPointRig(Kind kind, int points) {
        Started& kivano = Kivano();
        const std::filesystem::path file = kivano.folder / "viapoint.kiv";
        std::ofstream(file) << ViaPointModel(kind, points);
        kivano.app->LoadModel(nullptr, ACollectedStr::Collect(file.string()), nullptr);
        m_muscle = dynamic_cast<KivMuscleViaPoint*>(kivano.app->GetMainFolder().FindByPath("M"));
        m_rod = dynamic_cast<KivSeg*>(kivano.app->GetMainFolder().FindByPath("S"));
        if (m_muscle == nullptr || m_rod == nullptr || m_muscle->GetLine().GetPointCount() != points)
            throw std::runtime_error("the via-point muscle did not load");
    }
    ~ViaPointRig() { Kivano().app->CloseModel(nullptr); }

    void Pos(int i) {
        const RodState state = RodAt(i);
        m_rod->SetPosCoordinates(state.q);
        m_rod->SetVelCoordinates(state.v);
        ++gMechUpdateStamp;
        m_muscle->UpdatePos();
    }
    void Vel() {
        ++gMechUpdateStamp;
        m_muscle->UpdateVel();
    }
    void Jac() { m_muscle->GetLine().ComputeJacobians(); }
    void Force() {
        ++gMechUpdateStamp;
        m_muscle->UpdateForce();
    }
    double Output(int i) {
        m_muscle->SetTime(0.01 * i);
        m_muscle->SetRecruitedForce(0.3 * m_muscle->GetStrength());
        m_muscle->CountOutputUpdate();
        return m_muscle->GetFout().Data()[0];
    }
    double Step(int i) {
        Pos(i);
        Vel();
        Jac();
        Force();
        return Output(i);
    }
    // Seconds per step of the path's own work: position, velocity and frame Jacobians.
    double TimePath(int steps) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i) {
            Pos(i);
            Vel();
            Jac();
        }
        benchmark::DoNotOptimize(m_muscle->GetLine().GetJacobians()[0]);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
    }
    // Nanoseconds per step of each stage, each timed on its own.
    StageTimes TimeStages(int steps) {
        using Clock = std::chrono::steady_clock;
        StageTimes total;
        double sink = 0.0;
        auto add = [](double& to, Clock::time_point from, Clock::time_point till) {
            to += std::chrono::duration<double, std::nano>(till - from).count();
        };
        for (int i = 0; i < steps; ++i) {
            const auto t0 = Clock::now();
            Pos(i);
            const auto t1 = Clock::now();
            Vel();
            const auto t2 = Clock::now();
            Jac();
            const auto t3 = Clock::now();
            Force();
            const auto t4 = Clock::now();
            sink += Output(i);
            const auto t5 = Clock::now();
            add(total.pos, t0, t1);
            add(total.vel, t1, t2);
            add(total.jac, t2, t3);
            add(total.force, t3, t4);
            add(total.output, t4, t5);
        }
        benchmark::DoNotOptimize(sink);
        for (double* stage : {&total.pos, &total.vel, &total.jac, &total.force, &total.output})
            *stage /= steps;
        return total;
    }

private:
    KivMuscleViaPoint* m_muscle = nullptr;
    KivSeg* m_rod = nullptr;
};

// The same path computed directly with Eigen: node positions and velocities from the rod's
// state, the length and its rate, and per via point the block u(k-1) - u(k).
class EigenPath {
public:
    explicit EigenPath(int points) : m_p(points), m_v(points), m_u(points - 1), m_jac(3, points) {
        for (int k = 1; k < points; ++k)
            m_local.push_back(RodPoint(k));
    }
    double Step(int i) {
        const RodState state = RodAt(i);
        const Eigen::Quaterniond e(state.q[3], state.q[4], state.q[5], state.q[6]);
        const Eigen::Matrix3d axes = e.toRotationMatrix();
        const Eigen::Vector3d r(state.q[0], state.q[1], state.q[2]);
        const Eigen::Vector3d rDot(state.v[0], state.v[1], state.v[2]);
        const Eigen::Vector3d omega = axes * Eigen::Vector3d(state.v[3], state.v[4], state.v[5]);
        m_p[0] = Eigen::Vector3d(kGroundPoint[0], kGroundPoint[1], kGroundPoint[2]);
        m_v[0].setZero();
        for (std::size_t k = 0; k < m_local.size(); ++k) {
            const Eigen::Vector3d arm = axes * m_local[k];
            m_p[k + 1] = r + arm;
            m_v[k + 1] = rDot + omega.cross(arm);
        }
        double length = 0.0, rate = 0.0;
        for (std::size_t k = 0; k < m_u.size(); ++k) {
            const Eigen::Vector3d d = m_p[k + 1] - m_p[k];
            const double l = d.norm();
            m_u[k] = d / l;
            length += l;
            rate += m_u[k].dot(m_v[k + 1] - m_v[k]);
        }
        const int n = static_cast<int>(m_p.size());
        for (int k = 0; k < n; ++k)
            m_jac.col(k) = (k > 0 ? m_u[k - 1] : Eigen::Vector3d::Zero()) -
                           (k < n - 1 ? m_u[k] : Eigen::Vector3d::Zero());
        return length + rate + m_jac(0, n - 1);
    }
    double Time(int steps) {
        double sink = 0.0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i)
            sink += Step(i);
        benchmark::DoNotOptimize(sink);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / steps;
    }

private:
    std::vector<Eigen::Vector3d> m_local;
    std::vector<Eigen::Vector3d> m_p, m_v, m_u;
    Eigen::Matrix3Xd m_jac;
};

void BM_ViaPointMuscleStep(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const int points = static_cast<int>(state.range(1));
    ViaPointRig rig(kind, points);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.Step(i++));
    const StageTimes stages = rig.TimeStages(20000);
    state.counters["pos_ns"] = stages.pos;
    state.counters["vel_ns"] = stages.vel;
    state.counters["jac_ns"] = stages.jac;
    state.counters["force_ns"] = stages.force;
    state.counters["output_ns"] = stages.output;
    const long before = TestAllocationCount();
    for (int k = 0; k < 1000; ++k)
        rig.Step(i++);
    state.counters["allocs_per_step"] = static_cast<double>(TestAllocationCount() - before) / 1000.0;
    EigenPath peer(points);
    peer.Time(2000);
    const double eigen = peer.Time(200000);
    rig.TimePath(2000);
    state.counters["path_vs_eigen"] = rig.TimePath(50000) / eigen;
}

// Each muscle model on a path of 2 points, then paths of 3 to 10 points with the constant
// strength.
void ViaPointArguments(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind <= 2; ++kind)
        b->Args({kind, 2});
    for (int points = 3; points <= 10; ++points)
        b->Args({0, points});
}

// 0 constant strength, 1 two-element, 2 three-element.
BENCHMARK(BM_WholeStep)->DenseRange(0, 2);
BENCHMARK(BM_ForceStage)->DenseRange(0, 2);
BENCHMARK(BM_OutputStage)->DenseRange(0, 2);
BENCHMARK(BM_MetabolicStage)->DenseRange(0, 2);
BENCHMARK(BM_ViaPointMuscleStep)->Apply(ViaPointArguments);

} // namespace
