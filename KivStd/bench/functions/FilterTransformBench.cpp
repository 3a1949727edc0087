// The language's filters and 3-D transforms called as a model calls them, side by side with a
// peer on the same work in the same run; each benchmark prints the ratio Kivano / peer of the
// fastest runs:
//   - zero-phase filtering of 3 × 10⁵ samples (three rows of 10⁵) with a fourth-order Butterworth
//     low-pass, against liquid-dsp's iirfilt_rrrf run forward and backward with the same
//     coefficients (single precision, no padding: the peer does less work);
//   - 10⁵ points through a chain of three linear transforms (two pre-transforms and the
//     transform itself), against Eigen's Affine3d applied three times.

#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/bench/BenchSupport.h"
#include "KivStd/functions/KivFunLinFilter.h"
#include "KivStd/functions/KivFunTransform3D.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AToken.h"
#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Times two model functions on objects built directly in C++, with no model text parsed, and
// reports each next to a peer library. Each benchmark sets up its data, times the Kivano call once
// per iteration, keeps the shortest time, then has benchsupport::Fastest run the peer for the same
// number of iterations and publishes both times and their quotient. Both benchmarks hold a static
// Started: the object that finds Kivano not running starts it and shuts it down at program exit,
// while the other leaves it alone.
struct Started {
    Started() {
        // Returning here leaves own false, so the destructor does not shut down a Kivano that
        // something else started and may still use.
        if (IsKivanoStarted())
            return;
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        own = true;
    }
    ~Started() {
        if (own)
            KivanoShutdown();
    }
    bool own = false;
};

MemberSpec Spec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

void SetVector(KivFloat& value, const std::vector<double>& values) {
    value.Data().SetVectorSize(static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        value.Data()[static_cast<int>(i)] = values[i];
}

void BM_ZeroPhaseButterworthVsLiquid(benchmark::State& state) {
    static Started started;
    constexpr int kRows = 3;
    const int length = static_cast<int>(state.range(0));
    std::vector<double> b, a;
    // The cutoff goes in as tan(pi * 0.1 / 2), about 0.158: the prewarped value for a cutoff at a
    // tenth of the Nyquist frequency under the bilinear transform. Both filters use the resulting
    // b and a.
    RUzod::DataIO::CFilterDesignLowPassButterWorth::Design(4, std::tan(std::numbers::pi * 0.1 / 2), b, a);

    KivFolder owner(nullptr, ACollectedStr::Collect("Main"), Spec());
    auto* filter = new KivFunLinFilter(&owner, ACollectedStr::Collect("F"), Spec());
    SetVector(filter->GetA(), a);
    SetVector(filter->GetB(), b);
    filter->GetAutomaticInitialConditionOnOff().SetOn(true);
    // Filtering forward and then backward cancels the phase shift; runPeer has to mirror this with
    // two passes of its own.
    filter->GetFilterForwardBackwardOnOff().SetOn(true);
    AFloatData x;
    x.SetDimensions(std::vector<std::int32_t>{kRows, length});
    for (int i = 0; i < x.GetCount(); ++i)
        x[i] = std::sin(0.01 * i) + 0.1 * std::sin(1.3 * i);
    const AToken token(261, "F", ACollectedStr::Collect("bench.kiv"), 1);
    const AUsrIO::CallPlace call{&token, nullptr};
    const KivArgumentList arguments = {&x};

    std::vector<float> bf(b.begin(), b.end()), af(a.begin(), a.end());
    iirfilt_rrrf peer = iirfilt_rrrf_create(bf.data(), static_cast<unsigned>(bf.size()), af.data(),
                                            static_cast<unsigned>(af.size()));
    std::vector<float> xf(static_cast<std::size_t>(x.GetCount())), yf(xf.size());
    for (std::size_t i = 0; i < xf.size(); ++i)
        xf[i] = static_cast<float>(x[static_cast<int>(i)]);
    const auto runPeer = [&] {
        for (int r = 0; r < kRows; ++r) {
            float* in = xf.data() + static_cast<std::ptrdiff_t>(r) * length;
            float* out = yf.data() + static_cast<std::ptrdiff_t>(r) * length;
            // Clears the filter's memory, so that the end of the previous row, or of the previous
            // run, does not leak into this one.
            iirfilt_rrrf_reset(peer);
            iirfilt_rrrf_execute_block(peer, in, static_cast<unsigned>(length), out);
            // Once reversed, the forward result runs backward in time, so the same causal filter
            // makes the backward pass. The second reversal restores the time order.
            std::reverse(out, out + length);
            iirfilt_rrrf_reset(peer);
            iirfilt_rrrf_execute_block(peer, out, static_cast<unsigned>(length), out);
            std::reverse(out, out + length);
        }
        benchmark::DoNotOptimize(yf.data());
    };

    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        KivValue* result = filter->Call(call, arguments);
        benchmark::DoNotOptimize(result);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Runs after the loop, when iterations() holds its final count, so 20 Kivano calls are matched
    // by 20 peer runs. runPeer uses the liquid filter, which therefore is destroyed after this
    // line.
    const double peerBest = benchsupport::Fastest(static_cast<int>(state.iterations()), runPeer);
    iirfilt_rrrf_destroy(peer);
    state.SetItemsProcessed(state.iterations() * kRows * length);
    state.counters["kivano_s"] = best;
    state.counters["liquid_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
}
BENCHMARK(BM_ZeroPhaseButterworthVsLiquid)->Arg(100000)->Iterations(20);

void BM_ThreeLinearTransformsVsEigen(benchmark::State& state) {
    static Started started;
    const int count = static_cast<int>(state.range(0));
    KivFolder owner(nullptr, ACollectedStr::Collect("Main"), Spec());
    const double matrices[3][9] = {{0.9, -0.1, 0.2, 0.1, 1.1, 0.0, -0.2, 0.05, 1.0},
                                   {1.0, 0.3, 0.0, -0.3, 1.0, 0.1, 0.0, -0.1, 0.8},
                                   {0.5, 0.0, 0.5, 0.0, 1.0, 0.0, -0.5, 0.0, 0.5}};
    const double offsets[3][3] = {{0.1, 0.2, 0.3}, {-1.0, 0.0, 0.5}, {0.0, 0.0, -0.2}};
    KivFunTransform3DLin* transforms[3];
    for (int t = 0; t < 3; ++t) {
        transforms[t] =
            new KivFunTransform3DLin(&owner, ACollectedStr::Collect("T" + std::to_string(t)), Spec());
        transforms[t]->SetRuntimeClass(KivFunTransform3DLin::GetRuntimeClass());
        for (int i = 0; i < 9; ++i)
            transforms[t]->GetScaleMat().Data()[i] = matrices[t][i];
        for (int i = 0; i < 3; ++i)
            transforms[t]->GetOffset().Data()[i] = offsets[t][i];
    }
    KivObjectPtrArray& list = transforms[2]->GetPreTransformsMember();
    list.Data().SetVectorSize(2);
    // The peer applies map 0, then 1, then 2. Matrix products do not commute, so a new order here
    // needs the same change in runPeer.
    list.Data()[0].object = transforms[0];
    list.Data()[1].object = transforms[1];
    for (KivFunTransform3DLin* t : transforms)
        t->EvaluateMembersAtMoment(EvalMoment::Const);

    AFloatData points;
    points.SetDimensions(std::vector<std::int32_t>{count, 3});
    for (int i = 0; i < points.GetCount(); ++i)
        points[i] = std::sin(0.37 * i);
    const AToken token(261, "T2", ACollectedStr::Collect("bench.kiv"), 1);
    const AUsrIO::CallPlace call{&token, nullptr};
    const KivArgumentList arguments = {&points};

    // The peer: the same maps M·(p + o) = M·p + M·o as affine transforms, applied in turn.
    Eigen::Affine3d peer[3];
    for (int t = 0; t < 3; ++t) {
        Eigen::Matrix3d m;
        for (int i = 0; i < 9; ++i)
            m(i / 3, i % 3) = matrices[t][i];
        // Eigen leaves a new transform uninitialized; starting from the identity fills the bottom
        // row, which linear() and translation() do not touch.
        peer[t] = Eigen::Affine3d::Identity();
        peer[t].linear() = m;
        // The offset is added before the matrix is applied, so it has to pass through the matrix
        // too. For t = 2 the offset (0, 0, -0.2) becomes the translation (-0.1, 0, -0.1).
        peer[t].translation() = m * Eigen::Vector3d(offsets[t][0], offsets[t][1], offsets[t][2]);
    }
    // One point per column: with Eigen's column-major storage the three coordinates of a point
    // stay adjacent, as they are in points.
    Eigen::Matrix3Xd in(3, count), out(3, count);
    for (int i = 0; i < count; ++i)
        in.col(i) = Eigen::Vector3d(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    const auto runPeer = [&] {
        out = peer[0] * in;
        // The product is built as a new matrix before the assignment, so out can stand on both
        // sides.
        out = peer[1] * out;
        out = peer[2] * out;
        benchmark::DoNotOptimize(out.data());
    };

    double best = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Lies inside the timed span, so its cost counts towards Kivano's time in each iteration.
        transforms[2]->EvaluateExtraDependencies(EvalMoment::DesignVar, false);
        KivValue* result = transforms[2]->Call(call, arguments);
        benchmark::DoNotOptimize(result);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double peerBest = benchsupport::Fastest(static_cast<int>(state.iterations()), runPeer);
    // Both answers agree.
    const double* mapped = transforms[2]->GetMonoFunction().GetReturnObject()->GetData()->DoubleElements();
    // Becomes the largest deviation in a coordinate between the last Kivano result and the last
    // peer run. mapped is stored point by point and out has a point per column, hence 3 * i + k
    // against (k, i). The value is reported, not enforced.
    double difference = 0.0;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k)
            difference = std::max(difference, std::abs(mapped[3 * i + k] - out(k, i)));
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["kivano_s"] = best;
    state.counters["eigen_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
    state.counters["max_difference"] = difference;
}
BENCHMARK(BM_ThreeLinearTransformsVsEigen)->Arg(100000)->Iterations(20);

} // namespace
