/*
 * Fills arrays with evenly spaced values, counts the elements of integer ranges and evaluates two
 * smooth curves. Nothing is allocated here, so out must have room for n elements. A caller gets
 * the count from IntRangeLength, which is empty for an impossible range, before it calls IntRange.
 */
#include "KivStd/values/ArrayRanges.h"

#include <cstdint>

void Linspace(double a, double b, std::int32_t n, double* out) {
    if (n <= 0)
        return;
    if (n == 1) {
        out[0] = a;
        return;
    }
    const double step = (b - a) / static_cast<double>(n - 1);
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = a + static_cast<double>(i) * step;
    // Written again as b itself, since rounding in the step could miss it slightly.
    out[n - 1] = b;
}

void RunningSum(double a, double s, std::int32_t n, double* out) {
    double value = a;
    for (std::int32_t i = 0; i < n; ++i) {
        out[i] = value;
        value = value + s;
    }
}

std::optional<std::int64_t> IntRangeLength(std::int32_t a, std::int32_t s, std::int32_t e) {
    // The sign test looks at the signs only, so it cannot overflow.
    const bool toEnd = e > a ? s > 0 : (e < a ? s < 0 : s != 0);
    if (!toEnd)
        return std::nullopt;
    // The division drops the remainder: from 1 by 2 to 6 gives 5 / 2 + 1 = 3 elements, 1, 3 and 5.
    return (static_cast<std::int64_t>(e) - a) / s + 1;
}

std::optional<std::int64_t> IntRangeLength(std::int32_t a, std::int32_t e) {
    const std::int64_t length = static_cast<std::int64_t>(e) - a + 1;
    // An end one below the start has length 0 and is a valid empty range; only a lower end is
    // refused.
    if (length < 0)
        return std::nullopt;
    return length;
}

void IntRange(std::int32_t a, std::int32_t s, std::int32_t n, std::int32_t* out) {
    // The product is formed in 64 bits because k * s can exceed 32 bits even when the element
    // itself fits.
    for (std::int32_t k = 0; k < n; ++k)
        out[k] = static_cast<std::int32_t>(a + static_cast<std::int64_t>(k) * s);
}

namespace {

double Polynomial(double t) {
    return ((6.0 * t - 15.0) * t + 10.0) * t * t * t;
}

} // namespace

double Smootherstep(double e1, double e2, double x) {
    double t = (x - e1) / (e2 - e1);
    if (0.0 > t)
        t = 0.0;
    if (1.0 < t)
        t = 1.0;
    return Polynomial(t);
}

double Smoothramp(double e1, double e2, double x) {
    double t = (x - e1) / (2.0 * (e2 - e1));
    if (0.0 > t)
        t = 0.0;
    // The pieces meet at x = e2, where t is 0.5 and both give 0.5; beyond it the line rises
    // without limit.
    return t < 0.5 ? Polynomial(t) : 2.0 * t - 0.5;
}
