#include "RUzod/interp/AInternParamInterpolFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RUzod {

namespace {

// The secant phase converges for every monotone curve; the cap only guards against data that make
// the brackets useless (a span of 0, or values that are not numbers).
constexpr int kMaxSecantSteps = 200;
constexpr int kMaxNewtonSteps = 100;
// The abscissa of the curve sums k weighted points: a few roundings of the largest abscissa.
constexpr double kRoundingSteps = 16.0;

} // namespace

AInternParamInterpolFunction::AInternParamInterpolFunction(int N, const double* T, const double* Data,
                                                           int nOut, double umin, double umax)
    : AInterpolFunction(N, T, Data, nOut), u((umax - umin) / 2.0), umax(umax), umin(umin),
      mid((umin + umax) / 2.0), range(umax - umin), work(static_cast<std::size_t>(std::max(nOut, 1)), 0.0) {
    // The solve stops at the tolerance relative to the span, or at the rounding of the abscissae when
    // that is coarser: 1e5 + k·0.01 is known to about 1e-11 only, far more than 1e-12 of its span.
    if (N > 0) {
        const double magnitude = std::max(std::fabs(T[0]), std::fabs(T[N - 1]));
        accuracy =
            std::max(span * tolerance, kRoundingSteps * std::numeric_limits<double>::epsilon() * magnitude);
    }
}

bool AInternParamInterpolFunction::evaluateX(double parameter, double& X) {
    return SetParameter(parameter) && EvaluateAtParameter(&X, work.data(), 0);
}

bool AInternParamInterpolFunction::SetX(double xIn) {
    x = xIn;
    if (!(lowerBound <= x && x <= upperBound)) {
        return false;
    }
    if (!(umin <= u && u <= umax)) {
        u = mid;
    }
    const double h = range * 1e-4;
    double X = 0.0;
    SetParameter(u);
    EvaluateAtParameter(&X, work.data(), 0);
    double m = X - x;
    double r = std::fabs(m);

    // Secant steps between brackets that always hold the root.
    double A = umin;
    double w = T[0] - x;
    double v = umax;
    double D = T[N - 1] - x;
    for (int step = 0; std::fabs(m) / span > 0.01; ++step) {
        if (step == kMaxSecantSteps) {
            return false;
        }
        if (m < 0) {
            A = u;
            w = m;
        } else {
            v = u;
            D = m;
        }
        u = A - w * (v - A) / (D - w);
        if (!evaluateX(u, X)) {
            return false;
        }
        m = X - x;
    }

    // Newton steps with a one-sided difference, halving back while the residual grows.
    for (int iteration = 0; std::fabs(m) > accuracy; ++iteration) {
        const double d = u <= mid ? h : -h;
        const double Xu = X;
        double Xd = 0.0;
        if (!evaluateX(u + d, Xd)) {
            return false;
        }
        const double P = -m * d / (Xd - Xu);
        u = std::clamp(u + P, umin, umax);
        if (!evaluateX(u, X)) {
            return false;
        }
        m = X - x;
        if (std::fabs(m) > r) {
            double S = 0.5;
            do {
                u -= S * P;
                S /= 2.0;
                if (!evaluateX(u, X) || S < 0.001) {
                    return false;
                }
                m = X - x;
            } while (std::fabs(m) > r);
        }
        r = std::fabs(m);
        if (iteration >= kMaxNewtonSteps) {
            return false;
        }
    }
    x = X;
    return true;
}

bool AInternParamInterpolFunction::Evaluate(double* out, int order) {
    double X = 0.0;
    switch (order) {
    case 0:
        return EvaluateAtParameter(&X, out, 0);
    case 1:
        EvaluateAtParameter(&X, out, 1);
        for (int i = 0; i < nOut; ++i) {
            out[i] /= X;
        }
        return true;
    case 2: {
        std::vector<double> first(static_cast<std::size_t>(std::max(nOut, 1)));
        double X2 = 0.0;
        EvaluateAtParameter(&X, first.data(), 1);
        EvaluateAtParameter(&X2, out, 2);
        for (int i = 0; i < nOut; ++i) {
            out[i] = out[i] / (X * X) - X2 / (X * X * X) * first[i];
        }
        return true;
    }
    default:
        if (order > 2) {
            EvaluateAtParameter(&X, out, order);
        }
        return false;
    }
}

} // namespace RUzod
