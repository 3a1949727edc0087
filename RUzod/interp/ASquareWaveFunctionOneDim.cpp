/*
 * Turns the transition times, durations and levels into an ordered list of segments once, in the
 * constructor; a later evaluation only looks up the segment that holds the stored x and asks it
 * for the value or derivative. Holds are constant, and transitions blend the two levels with
 * weights built from φ of the distances to both ends. SetX or SetArgument must come before
 * Evaluate for a chosen x, which otherwise is 0.
 */
#include "RUzod/interp/ASquareWaveFunctionOneDim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace RUzod {

namespace {

// φ(t) = e^(−1/t) for t > 0, scaled by e^(1/u) with u the larger of the two arguments of a
// transition. The transition formulas are ratios of terms of equal degree in φ, so the common
// factor cancels; it keeps the larger φ at 1, so short transitions do not underflow to 0/0.
struct Phi {
    double value;
    double first;  // φ′ = φ/t²
    double second; // φ″ = φ·(1 − 2t)/t⁴
};

Phi phi(double t, double u) {
    if (!(t > 0.0)) {
        return {0.0, 0.0, 0.0};
    }
    const double value = std::exp(1.0 / u - 1.0 / t);
    const double t2 = t * t;
    return {value, value / t2, value * (1.0 - 2.0 * t) / (t2 * t2)};
}

} // namespace

// Inside a segment the larger of t1 and t2 is positive and its φ is 1, so the denominator is at
// least 1. The shares add up to 1: at x = start they are 0 and 1, at the midpoint one half each.
void ASquareWaveSegmentStepBase::Shares(double x, double& share1, double& share2) const {
    const double t1 = x - start;
    const double t2 = end - x;
    const double u = std::max(t1, t2);
    const double p1 = phi(t1, u).value;
    const double p2 = phi(t2, u).value;
    share1 = p1 / (p1 + p2);
    share2 = p2 / (p1 + p2);
}

double ASquareWaveSegmentStepBase::Evaluate(double x, int order) const {
    if (order == 0) {
        return Value(x);
    }
    if (order != 1 && order != 2) {
        return 0.0;
    }
    const double t1 = x - start;
    const double t2 = end - x;
    const double u = std::max(t1, t2);
    const Phi a = phi(t1, u);
    const Phi b = phi(t2, u);
    const double S = a.value + b.value;
    // The second φ runs backwards in x, so its derivative enters with the opposite sign and the
    // quotient rule reduces to this sum. At the midpoint of a transition of length 2, t1 = t2 = 1
    // gives numerator 2 and S = 2, hence a slope of delta·2/4 = delta/2.
    const double numerator = a.first * b.value + a.value * b.first;
    if (order == 1) {
        return delta * numerator / (S * S);
    }
    const double S2 = S * S;
    // In the derivative of the numerator the products of the two first derivatives cancel, leaving
    // only the terms with second derivatives; a.first − b.first is the derivative of S.
    return delta *
           ((a.second * b.value - a.value * b.second) * S2 - 2.0 * numerator * S * (a.first - b.first)) /
           (S2 * S2);
}

double ASquareWaveSegmentStepUpExp::Value(double x) const {
    double share1 = 0.0;
    double share2 = 0.0;
    Shares(x, share1, share2);
    return startLevel + delta * share1;
}

double ASquareWaveSegmentStepDownExp::Value(double x) const {
    double share1 = 0.0;
    double share2 = 0.0;
    Shares(x, share1, share2);
    // Equal to startLevel + delta·share1, but built on the lower level, as the up step is: when
    // share2 vanishes near the end, the result is endLevel without rounding.
    return endLevel - delta * share2;
}

ASquareWaveFunctionOneDim::ASquareWaveFunctionOneDim(const double* Ts, int nTs, const double* valuesRow,
                                                     int nValues, const double* dT, int ndT,
                                                     double initialLevel)
    : nTs(std::max(nTs, 0)), Ts(Ts), level(static_cast<std::size_t>(this->nTs)),
      duration(static_cast<std::size_t>(this->nTs)), initialLevel(initialLevel) {
    // Short lists repeat: with nTs = 5 and two values the levels are v0, v1, v0, v1, v0. Without
    // values each level equals initialLevel, so the wave is constant.
    for (int m = 0; m < this->nTs; ++m) {
        level[m] = nValues > 0 ? valuesRow[m % nValues] : initialLevel;
        duration[m] = ndT > 0 ? dT[m % ndT] : 0.0;
    }
    if (this->nTs > 0 && ndT <= 0) {
        SetErrorText("No transition durations given");
    }
    if (this->nTs > 0 && nValues <= 0) {
        SetErrorText("No transition values given");
    }
    // Transitions may touch: times 1 and 2 with a second duration of 1 pass, a duration of 1.5
    // would start at 0.5 and fail. The segments are still built after an error text.
    for (int m = 1; m < this->nTs; ++m) {
        if (Ts[m - 1] > Ts[m] - duration[m]) {
            SetErrorText("Insufficient time-spacing between state transitions");
        }
    }

    constexpr double infinity = std::numeric_limits<double>::infinity();
    if (this->nTs == 0) {
        segments.push_back(std::make_unique<ASquareWaveSegmentConst>(-infinity, infinity, initialLevel));
        return;
    }
    segments.push_back(
        std::make_unique<ASquareWaveSegmentConst>(-infinity, Ts[0] - duration[0], initialLevel));
    double current = initialLevel;
    for (int m = 0; m < this->nTs; ++m) {
        const double start = Ts[m] - duration[m];
        if (level[m] > current) {
            segments.push_back(
                std::make_unique<ASquareWaveSegmentStepUpExp>(start, Ts[m], current, level[m]));
        } else if (level[m] < current) {
            segments.push_back(
                std::make_unique<ASquareWaveSegmentStepDownExp>(start, Ts[m], current, level[m]));
        } else {
            segments.push_back(std::make_unique<ASquareWaveSegmentConst>(start, Ts[m], current));
        }
        // The hold lasts until the next transition starts, the last one without end. If
        // transitions overlap, next lies before Ts[m] and this hold contains no x.
        const double next = m + 1 < this->nTs ? Ts[m + 1] - duration[m + 1] : infinity;
        segments.push_back(std::make_unique<ASquareWaveSegmentConst>(Ts[m], next, level[m]));
        current = level[m];
    }
}

bool ASquareWaveFunctionOneDim::SetArgument(const double* args, int index) {
    return index == 0 && SetX(args[0]);
}

// The first match wins. Segments are half-open, so x = Ts[m] belongs to the hold at the new level,
// and a transition of zero duration is skipped as empty. NaN and +infinity match no segment.
bool ASquareWaveFunctionOneDim::Evaluate(double* out, int order) {
    for (const auto& segment : segments) {
        if (segment->Contains(x)) {
            out[0] = segment->Evaluate(x, order);
            return true;
        }
    }
    return false;
}

} // namespace RUzod
