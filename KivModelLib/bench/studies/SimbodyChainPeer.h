#pragma once
// The peer of the mechanical-operation benchmark: Simbody with the same planar chain (rods on
// pins about z, hanging from the ground under gravity), the pins' angles prescribed as functions
// of time. Kept apart so that only its own source sees Simbody's headers.

#include <memory>

class SimbodyChainPeer {
public:
    // n rods of length `length` and mass `mass`, their inertia about their centres `inertia` (about
    // the pin axis).
    SimbodyChainPeer(int n, double length, double mass, double inertia);
    ~SimbodyChainPeer();

    // The kinematics at time t: every pin's angle and rate set from the prescription, the state
    // realised to velocities (positions and velocities of every body; the prescribed accelerations
    // enter only the inverse dynamics).
    void Kinematics(double t);
    // The kinematics, then the pin torques that the prescribed motion needs (inverse dynamics).
    // Answers the first pin's torque.
    double InverseDynamics(double t);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
