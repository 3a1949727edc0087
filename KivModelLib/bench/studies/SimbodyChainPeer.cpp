#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/bench/ChainPrescription.h"

#include <Simbody.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr double kGravity = 9.81;

// A kept row holds, as a study's recording keeps its rows, each number that varies over the run
// once: what stays the same at every time point (the pins' weights, which Simbody does not have
// and which count as 1, the prescription's reaction's components off its axis, the hook's station
// on the ground's origin, the error of force-dependent kinematics) is kept once for the run, and
// what equals another number of the same row bit for bit (a node's axes, its rod's; the
// prescribed angle, rate and acceleration, the pin's; a pin's measures and its reaction's whole
// force and moment, the components of its constrained coordinates) is not kept again. A row: the
// run's time, errors, energies and power, then a block per rod (rod 1 first): its origin's
// position, velocity and acceleration, its rotation, angular velocity and acceleration and its
// energies; its top's and bottom's positions, velocities and accelerations; the pin's angle,
// rate and acceleration, the five constrained coordinates of its frames' relative position,
// velocity and acceleration and the relative rotation's angle, rate and acceleration about the
// pin; the pin's reaction in its constrained coordinates and the whole moment about the pin on
// the rod below and on the body above; the prescription's reaction (the torque) on both.
constexpr int kStudyNumbers = 9;       // of which the force-dependent kinematics' error once
constexpr int kStudyKept = 8;
constexpr int kStationNumbers = 18;    // position, velocity, acceleration, axes
constexpr int kSegmentNumbers = 26;    // all kept
constexpr int kNodeNumbers = 2 * kStationNumbers;
constexpr int kNodeKept = 2 * 9;       // the axes are the rod's
constexpr int kJointNumbers = 51;
constexpr int kJointKept = 3 + 15 + 3; // weights once, measures repeat the constrained coordinates
constexpr int kJointOnce = 15;
constexpr int kReactionNumbers = 36;
constexpr int kReactionKept = 5 + 5 + 1 + 1 + 2;
constexpr int kReactionOnce = 10;      // the prescription's force, and its moment off the pin's axis
constexpr int kDriverNumbers = 6;      // the pin's angle, rate and acceleration, and weights once
constexpr int kDriverOnce = 3;
constexpr int kLinkKept = kSegmentNumbers + kNodeKept + kJointKept + kReactionKept;
constexpr int kLinkOnce = kJointOnce + kReactionOnce + kDriverOnce;
constexpr int kOnceNumbers = kStationNumbers + 1;
// Within a rod's block: the pin's reaction on the rod below (its force is the first three of its
// constrained coordinates, the moment's two off the pin's axis the next two, about the pin the
// one after those of the body above), and the prescription's reaction on it (the torque).
constexpr int kReactionsStart = kSegmentNumbers + kNodeKept + kJointKept;
constexpr int kPinMomentZAt = kReactionsStart + 10;
constexpr int kTorqueAt = kReactionsStart + 12;

// A station fixed on a body: its position, velocity and acceleration in the ground's axes.
struct Station {
    SimTK::Vec3 p, v, a;
};

Station StationOf(const SimTK::Transform& pose, const SimTK::Vec3& omega, const SimTK::Vec3& velocity,
                  const SimTK::SpatialVec& acceleration, const SimTK::Vec3& inBody) {
    const SimTK::Vec3 s = pose.R() * inBody;
    return {pose.p() + s, velocity + omega % s, acceleration[1] + acceleration[0] % s + omega % (omega % s)};
}

void Put(double*& out, const SimTK::Vec3& v) {
    for (int j = 0; j < 3; ++j)
        *out++ = v[j];
}

void Put(double*& out, const SimTK::Rotation& r) {
    const SimTK::Mat33& m = r.asMat33();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            *out++ = m(i, j);
}

void PutStation(double*& out, const Station& station) {
    Put(out, station.p);
    Put(out, station.v);
    Put(out, station.a);
}

// Three numbers, then the first two of another three: the five constrained coordinates of a pin.
void PutConstrained(double*& out, const SimTK::Vec3& all, const SimTK::Vec3& firstTwo) {
    Put(out, all);
    *out++ = firstTwo[0];
    *out++ = firstTwo[1];
}

// n rods hanging from the ground, each on a pin at its top from the bottom of the rod above; the
// body frame at the rod's centre, its inertia about the centre, the pin axis z.
void BuildChain(SimTK::SimbodyMatterSubsystem& matter, int n, double length, double mass, double inertia) {
    const SimTK::Inertia centre(inertia, 1e-3, inertia);
    SimTK::Body::Rigid body(SimTK::MassProperties(mass, SimTK::Vec3(0), SimTK::UnitInertia(centre / mass)));
    SimTK::MobilizedBody parent = matter.Ground();
    for (int i = 0; i < n; ++i) {
        const SimTK::Vec3 hook = i == 0 ? SimTK::Vec3(0) : SimTK::Vec3(0, -length / 2, 0);
        SimTK::MobilizedBody::Pin link(parent, SimTK::Transform(hook), body,
                                       SimTK::Transform(SimTK::Vec3(0, length / 2, 0)));
        parent = link;
    }
}

// The pins' relative angles and rates at time t: each the difference of the rods' absolute ones.
void SetMotion(SimTK::State& state, int n, double t) {
    state.setTime(t);
    SimTK::Vector& q = state.updQ();
    SimTK::Vector& u = state.updU();
    for (int i = 0; i < n; ++i) {
        q[i] = chainbench::Angle(i, t) - (i > 0 ? chainbench::Angle(i - 1, t) : 0.0);
        u[i] = chainbench::Rate(i, t) - (i > 0 ? chainbench::Rate(i - 1, t) : 0.0);
    }
}

void SetAccelerations(SimTK::Vector& udot, int n, double t) {
    for (int i = 0; i < n; ++i)
        udot[i] = chainbench::Acceleration(i, t) - (i > 0 ? chainbench::Acceleration(i - 1, t) : 0.0);
}

} // namespace

struct SimbodyChainPeer::Impl {
    // --- Model ---------------------------------------------------------------------------------------
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter{system};
    int n = 0;
    double length = 0.0, mass = 0.0, inertia = 0.0;
    // The rod's inertia about its centre in its own axes.
    SimTK::Mat33 inertiaInBody;
    // The pin's place on the rod (the rod's top) in the rod's axes.
    SimTK::Vec3 pinInBody;

    // --- Per step, sized with the chain ------------------------------------------------------------
    SimTK::State state;
    SimTK::Vector udot, noMobilityForces, residual;
    // Indexed by body, the ground first: gravity at every rod's centre (constant in the ground's
    // axes), the bodies' accelerations, and the pins' reactions (moment about the pin, force).
    SimTK::Vector_<SimTK::SpatialVec> gravityForces, accelerations, reactions;

    // --- Kept per time point, sized with the run ---------------------------------------------------
    int timePoints = 0;
    std::vector<double> history;
    // The numbers that stay the same at every time point, kept once for the run.
    std::vector<double> once;
    bool rowsFilled = true;

    std::size_t RowWidth() const { return kStudyKept + static_cast<std::size_t>(n) * kLinkKept; }

    // The results of the step just solved at time t kept in row `timePoint`.
    void Keep(double t, int timePoint);
};

void SimbodyChainPeer::Impl::Keep(double t, int timePoint) {
    if (timePoint < 0 || timePoint >= timePoints) {
        rowsFilled = false;
        return;
    }
    const std::size_t width = RowWidth();
    double* const row = history.data() + static_cast<std::size_t>(timePoint) * width;
    double* out = row + kStudyKept;
    // The hook, on the ground's origin (its numbers kept once), the first rod's parent.
    const SimTK::MobilizedBody& ground = matter.Ground();
    SimTK::Rotation parentAxes = ground.getBodyTransform(state).R();
    SimTK::Vec3 parentOmega = ground.getBodyAngularVelocity(state), parentAlpha = accelerations[0][0];
    Station parent = StationOf(ground.getBodyTransform(state), parentOmega,
                               ground.getBodyOriginVelocity(state), accelerations[0], SimTK::Vec3(0));
    double kinetic = 0.0, potential = 0.0, power = 0.0, constraintError = 0.0;
    const SimTK::Vector& q = state.getQ();
    const SimTK::Vector& u = state.getU();
    for (int k = 1; k <= n; ++k) {
        double* const link = out;
        const int i = k - 1;
        const SimTK::MobilizedBody& body = matter.getMobilizedBody(SimTK::MobilizedBodyIndex(k));
        const SimTK::Transform& pose = body.getBodyTransform(state);
        const SimTK::Vec3& omega = body.getBodyAngularVelocity(state);
        const SimTK::Vec3& velocity = body.getBodyOriginVelocity(state);
        const SimTK::SpatialVec& a = accelerations[k];
        // The rod.
        Put(out, pose.p());
        Put(out, velocity);
        Put(out, a[1]);
        Put(out, pose.R());
        Put(out, omega);
        Put(out, a[0]);
        const SimTK::Vec3 omegaInBody = ~pose.R() * omega;
        const double rodKinetic = 0.5 * mass * SimTK::dot(velocity, velocity) +
                                  0.5 * SimTK::dot(omegaInBody, inertiaInBody * omegaInBody);
        const double rodPotential = mass * kGravity * pose.p()[1];
        *out++ = rodKinetic;
        *out++ = rodPotential;
        kinetic += rodKinetic;
        potential += rodPotential;
        // Its nodes.
        const Station top = StationOf(pose, omega, velocity, a, pinInBody);
        const Station bottom = StationOf(pose, omega, velocity, a, -pinInBody);
        PutStation(out, top);
        PutStation(out, bottom);
        // The pin: the rod's top against the station above, the rod's axes against those above.
        *out++ = q[i];
        *out++ = u[i];
        *out++ = udot[i];
        const SimTK::Vec3 linear = top.p - parent.p, linearRate = top.v - parent.v,
                          linearAcceleration = top.a - parent.a;
        const SimTK::Rotation relative = ~parentAxes * pose.R();
        const SimTK::Vec3 angles = relative.convertRotationToBodyFixedXYZ(),
                          angularRate = omega - parentOmega, angularAcceleration = a[0] - parentAlpha;
        PutConstrained(out, linear, angles);
        PutConstrained(out, linearRate, angularRate);
        PutConstrained(out, linearAcceleration, angularAcceleration);
        *out++ = angles[2];
        *out++ = angularRate[2];
        *out++ = angularAcceleration[2];
        for (int j = 0; j < 3; ++j)
            constraintError = std::max(constraintError, std::fabs(linear[j]));
        constraintError = std::max({constraintError, std::fabs(angles[0]), std::fabs(angles[1])});
        // The pin's reaction on the rod below and on the body above, in its constrained
        // coordinates, and its moment about the pin; then the prescription's, the torque.
        const SimTK::Vec3& moment = reactions[k][0];
        const SimTK::Vec3& force = reactions[k][1];
        PutConstrained(out, force, moment);
        PutConstrained(out, -force, -moment);
        *out++ = moment[2];
        *out++ = -moment[2];
        const double torque = residual[i];
        *out++ = torque;
        *out++ = -torque;
        power += torque * u[i];
        rowsFilled = rowsFilled && out - link == kLinkKept;
        parent = bottom;
        parentAxes = pose.R();
        parentOmega = omega;
        parentAlpha = a[0];
    }
    rowsFilled = rowsFilled && static_cast<std::size_t>(out - row) == width;
    double* study = row;
    *study++ = t;
    *study++ = constraintError;
    *study++ = kinetic;
    *study++ = potential;
    *study++ = kinetic + potential;
    *study++ = power;
    *study++ = constraintError;
    *study++ = constraintError;
    rowsFilled = rowsFilled && study - row == kStudyKept;
}

SimbodyChainPeer::SimbodyChainPeer(int n, double length, double mass, double inertia, int timePoints)
    : m_impl(std::make_unique<Impl>()) {
    Impl& s = *m_impl;
    s.n = n;
    s.timePoints = std::max(timePoints, 0);
    s.history.assign(static_cast<std::size_t>(s.timePoints) * s.RowWidth(), 0.0);
    // Once for the run: the hook's station (the ground's origin at rest, its axes the ground's),
    // the error of force-dependent kinematics (none), and per rod the pin's and the prescription's
    // weights and the prescription's reaction off the pin's axis.
    s.once.reserve(static_cast<std::size_t>(kOnceNumbers + n * kLinkOnce));
    s.once.assign(9, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.once.push_back(i == j ? 1.0 : 0.0);
    s.once.push_back(0.0);
    for (int k = 1; k <= n; ++k) {
        s.once.insert(s.once.end(), kJointOnce + kDriverOnce, 1.0);
        s.once.insert(s.once.end(), kReactionOnce, 0.0);
    }
    s.length = length;
    s.mass = mass;
    s.inertia = inertia;
    s.inertiaInBody = SimTK::Inertia(inertia, 1e-3, inertia).toMat33();
    s.pinInBody = SimTK::Vec3(0, length / 2, 0);
    BuildChain(s.matter, n, length, mass, inertia);
    s.system.realizeTopology();
    s.state = s.system.getDefaultState();
    s.udot.resize(n);
    s.noMobilityForces.resize(n);
    s.noMobilityForces = 0.0;
    s.residual.resize(n);
    s.gravityForces.resize(n + 1);
    s.accelerations.resize(n + 1);
    s.reactions.resize(n + 1);
    // The rods' origins are their centres of mass: gravity is a force there and no moment.
    for (int k = 0; k <= n; ++k)
        s.gravityForces[k] =
            SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0, k == 0 ? 0.0 : -kGravity * mass, 0));
    s.accelerations = SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0));
    s.reactions = SimTK::SpatialVec(SimTK::Vec3(0), SimTK::Vec3(0));
}

SimbodyChainPeer::~SimbodyChainPeer() = default;

void SimbodyChainPeer::Kinematics(double t) {
    Impl& s = *m_impl;
    SetMotion(s.state, s.n, t);
    s.system.realize(s.state, SimTK::Stage::Velocity);
}

double SimbodyChainPeer::InverseDynamics(double t) {
    Impl& s = *m_impl;
    Kinematics(t);
    SetAccelerations(s.udot, s.n, t);
    s.matter.calcResidualForceIgnoringConstraints(s.state, s.noMobilityForces, s.gravityForces, s.udot,
                                                  s.residual);
    s.matter.calcBodyAccelerationFromUDot(s.state, s.udot, s.accelerations);
    // From the tip to the base: what the pin above each rod carries is the rod's own inertial
    // force less its gravity, and what the pin below it carries, moved to the upper pin.
    SimTK::Vec3 belowForce(0), belowMoment(0), belowPin(0);
    for (int k = s.n; k >= 1; --k) {
        const SimTK::MobilizedBody& body = s.matter.getMobilizedBody(SimTK::MobilizedBodyIndex(k));
        const SimTK::Transform& pose = body.getBodyTransform(s.state);
        const SimTK::Vec3& omega = body.getBodyAngularVelocity(s.state);
        const SimTK::SpatialVec& a = s.accelerations[k];
        const SimTK::Vec3 pin = pose.p() + pose.R() * s.pinInBody;
        const SimTK::Mat33 inertiaInGround = pose.R() * s.inertiaInBody * ~pose.R();
        const SimTK::Vec3 force = s.mass * a[1] - s.gravityForces[k][1] + belowForce;
        const SimTK::Vec3 moment = inertiaInGround * a[0] + omega % (inertiaInGround * omega) +
                                   (pose.p() - pin) % (s.mass * a[1] - s.gravityForces[k][1]) + belowMoment +
                                   (belowPin - pin) % belowForce;
        s.reactions[k] = SimTK::SpatialVec(moment, force);
        belowForce = force;
        belowMoment = moment;
        belowPin = pin;
    }
    return s.residual[0];
}

double SimbodyChainPeer::InverseDynamics(double t, int timePoint) {
    const double first = InverseDynamics(t);
    m_impl->Keep(t, timePoint);
    return first;
}

SimbodyChainPeer::RowCounts SimbodyChainPeer::KeptRowCounts() const {
    const long n = m_impl->n;
    RowCounts counts;
    counts.segments = n * kSegmentNumbers;
    counts.nodes = n * kNodeNumbers + kStationNumbers;
    counts.joints = n * kJointNumbers;
    counts.drivers = n * kDriverNumbers;
    counts.reactions = n * kReactionNumbers;
    counts.study = kStudyNumbers;
    counts.perRow = static_cast<long>(m_impl->RowWidth());
    counts.once = static_cast<long>(m_impl->once.size());
    return counts;
}

bool SimbodyChainPeer::KeptRowsFilled() const {
    return m_impl->rowsFilled && m_impl->once.size() == kOnceNumbers + static_cast<std::size_t>(m_impl->n) * kLinkOnce;
}

double SimbodyChainPeer::KeptTorque(int timePoint, int i) const {
    const Impl& s = *m_impl;
    return s.history[static_cast<std::size_t>(timePoint) * s.RowWidth() + kStudyKept +
                     static_cast<std::size_t>(i) * kLinkKept + kTorqueAt];
}

void SimbodyChainPeer::KeptReaction(int timePoint, int i, double moment[3], double force[3]) const {
    const Impl& s = *m_impl;
    const double* link = s.history.data() + static_cast<std::size_t>(timePoint) * s.RowWidth() + kStudyKept +
                         static_cast<std::size_t>(i) * kLinkKept;
    for (int j = 0; j < 3; ++j)
        force[j] = link[kReactionsStart + j];
    moment[0] = link[kReactionsStart + 3];
    moment[1] = link[kReactionsStart + 4];
    moment[2] = link[kPinMomentZAt];
}

double SimbodyChainPeer::Torque(int i) const {
    return m_impl->residual[i];
}

void SimbodyChainPeer::Reaction(int i, double moment[3], double force[3]) const {
    const SimTK::SpatialVec& r = m_impl->reactions[i + 1];
    for (int j = 0; j < 3; ++j) {
        moment[j] = r[0][j];
        force[j] = r[1][j];
    }
}

double SimbodyChainPeer::CheckReactions(double t, double& accelerationError) {
    const Impl& s = *m_impl;
    InverseDynamics(t);
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter(system);
    SimTK::GeneralForceSubsystem forces(system);
    const SimTK::Force::Gravity gravity(forces, matter, -SimTK::YAxis, kGravity);
    SimTK::Force::DiscreteForces torques(forces, matter);
    BuildChain(matter, s.n, s.length, s.mass, s.inertia);
    system.realizeTopology();
    SimTK::State state = system.getDefaultState();
    SetMotion(state, s.n, t);
    torques.setAllMobilityForces(state, s.residual);
    system.realize(state, SimTK::Stage::Acceleration);
    double largestAcceleration = 0.0, accelerationDifference = 0.0;
    for (int i = 0; i < s.n; ++i) {
        largestAcceleration = std::max(largestAcceleration, std::fabs(s.udot[i]));
        accelerationDifference = std::max(accelerationDifference, std::fabs(state.getUDot()[i] - s.udot[i]));
    }
    accelerationError = accelerationDifference / std::max(largestAcceleration, 1e-300);
    SimTK::Vector_<SimTK::SpatialVec> reactions;
    matter.calcMobilizerReactionForces(state, reactions);
    double largest = 0.0, difference = 0.0;
    for (int k = 1; k <= s.n; ++k)
        for (int part = 0; part < 2; ++part)
            for (int j = 0; j < 3; ++j) {
                largest = std::max(largest, std::fabs(s.reactions[k][part][j]));
                difference = std::max(difference, std::fabs(s.reactions[k][part][j] - reactions[k][part][j]));
            }
    return difference / std::max(largest, 1e-300);
}
