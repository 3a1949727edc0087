// Closest-point queries of the analytic solver surfaces over a fixed cloud of reference points
// (items per second), the generic Newton search of the parametric base from a cold grid start
// and from the previous answer (warm, as a wrapping line moving slowly), and the ellipsoid's
// bisection side by side with Boost.Math's TOMS 748 root finder on the same Lagrange equation
// in one run: counters ratio (Kivano's fastest pass over the peer's) and difference (largest
// distance between the two closest points).

#include "RUzod/geometry/Cylinder.h"
#include "RUzod/geometry/Ellipsoid.h"
#include "RUzod/geometry/Sphere.h"
#include "RUzod/geometry/Torus.h"

#include <benchmark/benchmark.h>
#include <boost/math/tools/toms748_solve.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace AMech;

namespace {

std::vector<std::array<double, 3>> Cloud(int n) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> c(-4, 4);
    std::vector<std::array<double, 3>> points(n);
    for (auto& p : points) {
        p = {c(rng), c(rng), c(rng)};
    }
    return points;
}

void Queries(benchmark::State& state, Surface& s) {
    const auto points = Cloud(1000);
    double q[2] = {0, 0};
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.FindClosestPoint(points[k].data(), q, false));
        benchmark::DoNotOptimize(q);
        k = (k + 1) % points.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SphereClosestPoint(benchmark::State& state) {
    Sphere s(1.2);
    Queries(state, s);
}

void BM_EllipsoidClosestPoint(benchmark::State& state) {
    Ellipsoid s(3, 2, 1);
    Queries(state, s);
}

void BM_TorusClosestPoint(benchmark::State& state) {
    Torus s(2, 0.5);
    Queries(state, s);
}

// Capsule (half-sphere ends) and rounded-edge cylinder.
void BM_CylinderClosestPoint(benchmark::State& state) {
    Cylinder s(1, 4, 1, 1, false, false);
    Queries(state, s);
}

void BM_RoundedCylinderClosestPoint(benchmark::State& state) {
    Cylinder s(1, 4, 0.2, 0.2, true, true);
    Queries(state, s);
}

// The generic search of the parametric base on the ellipsoid: cold from the 10 × 10 grid, or
// warm from the previous answer along a slow path of reference points; "steps" is the mean
// number of Newton steps per query.
void BM_EllipsoidGenericNewton(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    Ellipsoid s(3, 2, 1);
    double q[2] = {0, 0};
    double t = 0;
    std::int64_t steps = 0;
    bool first = true;
    for (auto _ : state) {
        const double p[3] = {3.5 * std::cos(t), 2.5 * std::sin(t), 0.5 + 0.3 * std::sin(3 * t)};
        t += 1e-3;
        benchmark::DoNotOptimize(s.ParamSurf::FindClosestPoint(p, q, !warm || first));
        steps += s.LastNewtonSteps();
        first = false;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}

// The generic Newton search (cold, from the grid) and the compass search on a cylinder with
// half-ellipsoid caps, for points beside a cap; "steps" is the mean Newton step count.
void BM_CylinderCapGenericNewton(benchmark::State& state) {
    Cylinder s(1, 4, 0.5, 0.5, false, false);
    std::int64_t steps = 0;
    std::size_t k = 0;
    const double v[4] = {0.55, 0.7, 0.85, -0.7};
    for (auto _ : state) {
        const double foot[2] = {0.1 * static_cast<double>(k % 7), v[k % 4]};
        double P[3], N[3];
        s.GetPoint(P, foot);
        s.GetNormal(N, foot);
        const double d = 0.1 + static_cast<double>(k % 10);
        const double p[3] = {P[0] + d * N[0], P[1] + d * N[1], P[2] + d * N[2]};
        double q[2] = {0, 0};
        benchmark::DoNotOptimize(s.ParamSurf::FindClosestPoint(p, q, true));
        steps += s.LastNewtonSteps();
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}

void BM_CylinderCapCompassSearch(benchmark::State& state) {
    Cylinder s(1, 4, 0.5, 0.5, false, false);
    std::size_t k = 0;
    for (auto _ : state) {
        const double p[3] = {1.5 + 0.1 * static_cast<double>(k % 5), 0.3, 4.2};
        double q[2] = {0, 0};
        benchmark::DoNotOptimize(s.LocalSearch(p, q, 0.5));
        benchmark::DoNotOptimize(q);
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}

// The peer: the Lagrange multiplier t of the nearest point X_i = r_i² p_i / (t + r_i²) as the
// largest root of Σ (r_i p_i / (t + r_i²))² − 1 by TOMS 748, bracketed as the bisection is.
void PeerClosest(const double* r, const double* p, double* X) {
    const double r2[3] = {r[0] * r[0], r[1] * r[1], r[2] * r[2]};
    auto F = [&](double t) {
        double sum = -1;
        for (int i = 0; i < 3; ++i) {
            const double v = r[i] * p[i] / (t + r2[i]);
            sum += v * v;
        }
        return sum;
    };
    const double rmin2 = std::min({r2[0], r2[1], r2[2]});
    const double lo = -rmin2 + std::abs(p[2]) * r[2] * 1e-3; // above the pole at −c²
    double a = lo;
    while (F(a) <= 0) {
        a = (a - rmin2) / 2;
    }
    double b = std::max({r[0], r[1], r[2]}) * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    std::uintmax_t iterations = 200;
    const auto root = boost::math::tools::toms748_solve(
        F, a, b,
        [](double x, double y) {
            return std::abs(x - y) <= 4 * std::numeric_limits<double>::epsilon() * std::abs(x);
        },
        iterations);
    const double t = (root.first + root.second) / 2;
    for (int i = 0; i < 3; ++i) {
        X[i] = r2[i] * p[i] / (t + r2[i]);
    }
}

void BM_EllipsoidVsToms748(benchmark::State& state) {
    const double r[3] = {3, 2, 1};
    Ellipsoid s(r[0], r[1], r[2]);
    // Points off the coordinate planes, as the peer's single-root bracket needs.
    auto points = Cloud(static_cast<int>(state.range(0)));
    for (auto& p : points) {
        for (double& c : p) {
            c = c == 0 ? 0.5 : c;
        }
    }
    std::vector<std::array<double, 3>> mine(points.size()), peer(points.size());
    double best = 1e100, peerBest = 1e100;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < points.size(); ++k) {
            s.ClosestSurfacePoint(points[k].data(), mine[k].data());
        }
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < points.size(); ++k) {
            PeerClosest(r, points[k].data(), peer[k].data());
        }
        peerBest = std::min(peerBest,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double difference = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        difference = std::max(difference, std::hypot(mine[k][0] - peer[k][0], mine[k][1] - peer[k][1],
                                                     mine[k][2] - peer[k][2]));
    }
    state.counters["kivano_s"] = best;
    state.counters["toms748_s"] = peerBest;
    state.counters["ratio"] = best / peerBest;
    state.counters["difference"] = difference;
}

} // namespace

BENCHMARK(BM_SphereClosestPoint);
BENCHMARK(BM_EllipsoidClosestPoint);
BENCHMARK(BM_TorusClosestPoint);
BENCHMARK(BM_CylinderClosestPoint);
BENCHMARK(BM_RoundedCylinderClosestPoint);
BENCHMARK(BM_EllipsoidGenericNewton)->Arg(0)->Arg(1);
BENCHMARK(BM_CylinderCapGenericNewton);
BENCHMARK(BM_CylinderCapCompassSearch);
BENCHMARK(BM_EllipsoidVsToms748)->Arg(100000)->Iterations(5);
