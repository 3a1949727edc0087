#pragma once
// The peer of the mechanical-operation benchmarks: Simbody with the same planar chain (rods on
// pins about z, hanging from the ground under gravity), the pins' angles prescribed as functions
// of time. Its inverse dynamics gives what Kivano's gives: every pin's torque and every pin's
// whole reaction (force and moment), from arrays sized once with the chain. Run at a time point of
// its run, it also keeps what a study of the chain records per time point, from its own
// computation, in a history sized once for the run's time points (KeptRowCounts). Kept apart so
// that only its own source sees Simbody's headers.

#include <memory>

class SimbodyChainPeer {
public:
    // n rods of length `length` and mass `mass`, their inertia about their centres `inertia` (about
    // the pin axis).
    // With `timePoints` above 0, the history holds a row for each of that many time points.
    SimbodyChainPeer(int n, double length, double mass, double inertia, int timePoints = 0);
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
    // InverseDynamics(t), then its results kept in the history's row `timePoint` (from 0, below
    // the time points): what a study of the chain records per time point, per rod its origin's
    // position, velocity and acceleration, its rotation matrix, angular velocity and acceleration,
    // kinetic and potential energy; its top and bottom stations' positions, velocities,
    // accelerations and axes (the rod's), and those of the hook on the ground; per pin its angle,
    // rate and acceleration, the five constrained coordinates of the pin's frames' relative
    // position, velocity and acceleration (the three of the relative position and two of the
    // relative rotation) with their weights (Simbody weighs none: 1), the relative position,
    // velocity and acceleration of the frames' origins and the relative rotation's angles
    // (body-fixed x, y, z), angular velocity and acceleration; per pin its reaction (the force and
    // moment of InverseDynamics, and the five constrained coordinates of it) on the rod below and
    // on the body above, the torque as the prescription's reaction on both and the prescribed
    // angle, rate and acceleration with their weights; of the run the time, the largest
    // constraint error (for the run's three analyses), the chain's kinetic, potential and
    // mechanical energy, the torques' power and no error of force-dependent kinematics. As a
    // study's recording keeps its rows, a number that stays the same at every time point is kept
    // once for the run and one that equals another of the same row bit for bit is not kept again.
    // The arithmetic of the torques and reactions is that of InverseDynamics(t), bit for bit.
    // Answers the first pin's torque.
    double InverseDynamics(double t, int timePoint);

    // The numbers of a row by the kind of object a study counts them under; of them, `perRow` are
    // kept at every time point and `once` once for the run (the rest repeat numbers of the row).
    struct RowCounts {
        long segments = 0, nodes = 0, joints = 0, drivers = 0, reactions = 0, study = 0;
        long perRow = 0, once = 0;
        long Total() const { return segments + nodes + joints + drivers + reactions + study; }
    };
    RowCounts KeptRowCounts() const;
    // False when a kept row did not fill exactly the numbers KeptRowCounts gives.
    bool KeptRowsFilled() const;
    // In the history's row `timePoint`: pin i's torque and its reaction, as Torque and Reaction
    // gave them after that step.
    double KeptTorque(int timePoint, int i) const;
    void KeptReaction(int timePoint, int i, double moment[3], double force[3]) const;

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
