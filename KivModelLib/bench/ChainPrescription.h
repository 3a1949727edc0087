#pragma once
// The motion of the benchmark chains: every pin turns its rod by the same relative angle
// k(t) = 0.02 + 0.05 t + 0.04 t^2 from the rod above, so rod i (from 0) stands at (i + 1) k(t).

namespace chainbench {

inline double Angle(int i, double t) {
    return (i + 1) * (0.02 + 0.05 * t + 0.04 * t * t);
}
inline double Rate(int i, double t) {
    return (i + 1) * (0.05 + 0.08 * t);
}
inline double Acceleration(int i, double) {
    return (i + 1) * 0.08;
}

} // namespace chainbench
