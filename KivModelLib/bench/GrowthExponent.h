#pragma once
// How a benchmark's time grows with the model's size: the least-squares slope of log(time) over
// log(n), over the sizes measured from `from` to `to` (all of them by default).

#include <climits>
#include <cmath>
#include <map>

namespace benchgrowth {

inline double GrowthExponent(const std::map<int, double>& perStep, int from = 0, int to = INT_MAX) {
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, count = 0.0;
    for (const auto& [n, time] : perStep) {
        if (n < from || n > to)
            continue;
        count += 1.0;
        const double x = std::log(static_cast<double>(n)), y = std::log(time);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

} // namespace benchgrowth
