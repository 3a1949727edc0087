#include "KivModelLib/bench/studies/SimbodyChainPeer.h"

#include "KivModelLib/bench/ChainPrescription.h"

#include <Simbody.h>

struct SimbodyChainPeer::Impl {
    SimTK::MultibodySystem system;
    SimTK::SimbodyMatterSubsystem matter{system};
    SimTK::GeneralForceSubsystem forces{system};
    SimTK::Force::Gravity gravity{forces, matter, -SimTK::YAxis, 9.81};
    SimTK::State state;
    SimTK::Vector residual;
    int n = 0;
};

SimbodyChainPeer::SimbodyChainPeer(int n, double length, double mass, double inertia)
    : m_impl(std::make_unique<Impl>()) {
    Impl& s = *m_impl;
    s.n = n;
    // The body frame at the rod's centre; its inertia about the centre, the pin axis z.
    const SimTK::Inertia centre(inertia, 1e-3, inertia);
    SimTK::Body::Rigid body(SimTK::MassProperties(mass, SimTK::Vec3(0), SimTK::UnitInertia(centre / mass)));
    SimTK::MobilizedBody parent = s.matter.Ground();
    for (int i = 0; i < n; ++i) {
        const SimTK::Vec3 hook = i == 0 ? SimTK::Vec3(0) : SimTK::Vec3(0, -length / 2, 0);
        SimTK::MobilizedBody::Pin link(parent, SimTK::Transform(hook), body,
                                       SimTK::Transform(SimTK::Vec3(0, length / 2, 0)));
        parent = link;
    }
    s.system.realizeTopology();
    s.state = s.system.getDefaultState();
}

SimbodyChainPeer::~SimbodyChainPeer() = default;

void SimbodyChainPeer::Kinematics(double t) {
    Impl& s = *m_impl;
    s.state.setTime(t);
    for (int i = 0; i < s.n; ++i) {
        // The pins hold relative angles: each the difference of the absolute angles.
        s.state.updQ()[i] = chainbench::Angle(i, t) - (i > 0 ? chainbench::Angle(i - 1, t) : 0.0);
        s.state.updU()[i] = chainbench::Rate(i, t) - (i > 0 ? chainbench::Rate(i - 1, t) : 0.0);
    }
    s.system.realize(s.state, SimTK::Stage::Velocity);
}

double SimbodyChainPeer::InverseDynamics(double t) {
    Impl& s = *m_impl;
    Kinematics(t);
    s.system.realize(s.state, SimTK::Stage::Dynamics);
    SimTK::Vector udot(s.n);
    for (int i = 0; i < s.n; ++i)
        udot[i] = chainbench::Acceleration(i, t) - (i > 0 ? chainbench::Acceleration(i - 1, t) : 0.0);
    SimTK::Vector applied(s.n, 0.0);
    const SimTK::Vector_<SimTK::SpatialVec>& gravityForces = s.gravity.getBodyForces(s.state);
    s.matter.calcResidualForceIgnoringConstraints(s.state, applied, gravityForces, udot, s.residual);
    return s.residual[0];
}
