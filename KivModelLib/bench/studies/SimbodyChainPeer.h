#pragma once
// The peer of the mechanical-operation benchmarks: Simbody with the same planar chain (rods on
// pins about z, hanging from the ground under gravity), the pins' angles prescribed as functions
// of time. Its inverse dynamics gives what Kivano's gives: every pin's torque and every pin's
// whole reaction (force and moment), from arrays sized once with the chain. Kept apart so that
// only its own source sees Simbody's headers.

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
    // The kinematics, then the pin torques that the prescribed motion needs under gravity (the
    // residual mobility forces), every body's acceleration, and every pin's reaction: the force
    // and moment that the body above (or the ground) applies to the rod below at the pin, summed
    // from the tip to the base. No stage beyond velocities is realised. Answers the first pin's
    // torque.
    double InverseDynamics(double t);

    // After InverseDynamics: pin i's torque (from 0), and its reaction's moment about the pin and
    // its force, in the ground's axes.
    double Torque(int i) const;
    void Reaction(int i, double moment[3], double force[3]) const;

    // A check of InverseDynamics at time t: Simbody's forward dynamics of the same chain under
    // gravity and the computed torques, and its own mobilizer reactions. Answers the largest
    // difference of the reactions relative to the largest reaction, and in `accelerationError`
    // the largest difference of the forward dynamics' pin accelerations from the prescribed ones
    // relative to the largest of those. Slow: it builds a second system.
    double CheckReactions(double t, double& accelerationError);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
