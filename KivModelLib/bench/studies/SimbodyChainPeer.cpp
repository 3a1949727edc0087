#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/bench/ChainPrescription.h"

#include <Simbody.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kGravity = 9.81;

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
};

SimbodyChainPeer::SimbodyChainPeer(int n, double length, double mass, double inertia)
    : m_impl(std::make_unique<Impl>()) {
    Impl& s = *m_impl;
    s.n = n;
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
