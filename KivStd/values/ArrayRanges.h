#pragma once
// The numbers behind Kivano's array-building built-in functions: evenly spaced values
// ("linspace"), running sums ("farr"), integer ranges ("iarr") and the smooth steps
// ("smootherstep", "smoothramp").

#include <cstdint>
#include <optional>

// n values from a to b: a + i·(b − a)/(n − 1), the last one b exactly; a single value is a.
void Linspace(double a, double b, std::int32_t n, double* out);

// n values: a, then each the previous plus s (rounding accumulates as in a running sum).
void RunningSum(double a, double s, std::int32_t n, double* out);

// The length of the integer range a, a + s, ... that does not pass e: (e − a) / s + 1, truncated
// toward zero (at most 2^32). None when the range never ends: s = 0, or s leads away from e.
std::optional<std::int64_t> IntRangeLength(std::int32_t a, std::int32_t s, std::int32_t e);
// The length of the range a, a + 1, ..., e: e − a + 1, 0 for e = a − 1. None when e lies further
// below a.
std::optional<std::int64_t> IntRangeLength(std::int32_t a, std::int32_t e);
// out[k] = a + k·s for k < n (the elements of a range whose length IntRangeLength gave).
void IntRange(std::int32_t a, std::int32_t s, std::int32_t n, std::int32_t* out);

// 6t⁵ − 15t⁴ + 10t³ with t = (x − e1)/(e2 − e1) clamped to [0, 1]: 0 up to e1, 1 from e2, with
// zero first and second derivatives at both edges. A NaN stays NaN.
double Smootherstep(double e1, double e2, double x);
// The first half of the smoother step over [e1, 2·e2 − e1], reaching 0.5 at e2, continued as the
// straight line (x − e1)/(e2 − e1) − 0.5 beyond e2. A NaN stays NaN.
double Smoothramp(double e1, double e2, double x);
