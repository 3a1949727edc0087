// Muscles on the hinge angle of a pendulum (θ0 = 0.4) with constant-strength models: the length
// and strength stages, the recruited force through the output stage (tendon force, activity,
// Fout by direction, a negative force, a strength of 0), the metabolic power without and with a
// metabolic model, the power rate of an elastic tendon and its history after a reset, and the
// loads that stop; via-point muscles from the ground to the rod, whose length is their polyline's
// and whose force on the frames is Jᵀ·Fout, so that its moment about the hinge is the tendon
// force times -dLmt/dθ; shortest-path muscles whose line wraps a cylinder on the hinge axis, whose
// length follows the closed form of the wrapped string, and the loads they stop.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/muscles/KivMetabModel.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/wrapping/KivKinPLine.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kRodAngle = 0.4;
constexpr double kRodLength = 0.8;

class KivMuscleTest : public mechtest::MechAppTest {
protected:
    void LoadModel(const char* fixture = "muscles.kiv") {
        const auto message = Load(CopyFixture(fixture));
        ASSERT_FALSE(message.has_value()) << message->ToString() << log.Text();
        rod = dynamic_cast<KivSeg*>(Find("Rod"));
        ASSERT_NE(rod, nullptr);
    }
    KivGeneralMuscle* Muscle(const char* name) { return dynamic_cast<KivGeneralMuscle*>(Find(name)); }
    double Get(const KivMuscle& muscle, const char* name) {
        KivVar* value = muscle.GetScalar(name);
        EXPECT_NE(value, nullptr) << name;
        return value != nullptr ? value->Data()[0] : NAN;
    }
    // The rod turned theta about the pivot with angular velocity omega about z, then the
    // muscle's position, velocity and force stages.
    void Stages(KivMuscle& muscle, double theta, double omega) {
        const double h = 0.5 * kRodLength;
        const double q[7] = {
            h * std::sin(theta), 1.5 - h * std::cos(theta), 0.0, std::cos(theta / 2), 0.0, 0.0,
            std::sin(theta / 2)};
        const double v[6] = {h * omega * std::cos(theta), h * omega * std::sin(theta), 0.0, 0.0, 0.0, omega};
        rod->SetPosCoordinates(q);
        rod->SetVelCoordinates(v);
        ++gMechUpdateStamp;
        muscle.UpdatePos();
        ++gMechUpdateStamp;
        muscle.UpdateVel();
        ++gMechUpdateStamp;
        muscle.UpdateForce();
    }
    // The recruited force, then the output stage at time t.
    void Output(KivMuscle& muscle, double force, double t) {
        muscle.SetTime(t);
        muscle.SetRecruitedForce(force);
        muscle.CountOutputUpdate();
    }

    KivSeg* rod = nullptr;
};

TEST_F(KivMuscleTest, LengthAndStrengthByDirection) {
    LoadModel();
    struct Case {
        const char* name;
        double f0;
        int direction;
    };
    for (const Case& c : {Case{"Up", 10.0, 1}, Case{"Up30", 30.0, 1}, Case{"Down", 10.0, -1}}) {
        SCOPED_TRACE(c.name);
        KivGeneralMuscle* muscle = Muscle(c.name);
        ASSERT_NE(muscle, nullptr);
        ASSERT_NE(muscle->GetModel(), nullptr);
        EXPECT_EQ(muscle->GetDirection(), c.direction);
        Stages(*muscle, kRodAngle, 0.5);
        EXPECT_NEAR(Get(*muscle, "Lmt"), -c.direction * kRodAngle, 1e-12);
        EXPECT_NEAR(Get(*muscle, "LmtDot"), -c.direction * 0.5, 1e-12);
        EXPECT_EQ(Get(*muscle, "Strength"), c.f0);
        EXPECT_EQ(Get(*muscle, "Ft0"), 0.0);
        EXPECT_EQ(Get(*muscle, "Ft0Grad"), c.f0);
        EXPECT_EQ(muscle->GetStrength(), c.f0);
        EXPECT_EQ(muscle->GetNominalStrength(), c.f0);
        EXPECT_EQ(muscle->GetForceGradient(), c.f0);
        EXPECT_EQ(muscle->GetFin().Data()[0], 0.0);
        // Another angle moves the length with it.
        Stages(*muscle, 0.1, 0.0);
        EXPECT_NEAR(Get(*muscle, "Lmt"), -c.direction * 0.1, 1e-12);
    }
}

TEST_F(KivMuscleTest, RecruitedForceThroughTheOutputStage) {
    LoadModel();
    struct Case {
        const char* muscle;
        double force;
        double ft;
        double activity;
        double fout;
    };
    const Case cases[] = {
        {"Up", 4.0, 4.0, 0.4, 4.0},    {"Up", 0.0, 0.0, 0.0, 0.0},  {"Up30", 6.0, 6.0, 0.2, 6.0},
        {"Down", 4.0, 4.0, 0.4, -4.0}, {"Up", -3.0, 0.0, 0.0, 0.0}, {"Weak", 5.0, 0.0, 0.0, 0.0},
    };
    double t = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.muscle) + " " + std::to_string(c.force));
        KivGeneralMuscle* muscle = Muscle(c.muscle);
        ASSERT_NE(muscle, nullptr);
        Stages(*muscle, kRodAngle, 0.0);
        Output(*muscle, c.force, t += 0.1);
        EXPECT_EQ(Get(*muscle, "Fm"), std::max(c.force, 0.0));
        EXPECT_NEAR(Get(*muscle, "Ft"), c.ft, 1e-12);
        EXPECT_NEAR(Get(*muscle, "Activity"), c.activity, 1e-12);
        EXPECT_NEAR(muscle->GetActivity(), c.activity, 1e-12);
        EXPECT_NEAR(muscle->GetFout().Data()[0], c.fout, 1e-12);
    }
    // A strength of 0 whatever Fm holds.
    EXPECT_EQ(Get(*Muscle("Weak"), "Strength"), 0.0);
    EXPECT_EQ(Get(*Muscle("Weak"), "Fm"), 5.0);
}

TEST_F(KivMuscleTest, PowersAndMetabolicPower) {
    LoadModel();
    KivGeneralMuscle* up = Muscle("Up");
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->GetMetabModel(), nullptr);
    // Shortening (the angle rises) and lengthening: Pm = Fm·ω, divided by 0.25 or by -1.25.
    struct Case {
        double omega;
        double pm;
        double pmet;
    };
    double t = 1.0;
    for (const Case& c : {Case{0.5, 2.0, 8.0}, Case{-0.5, -2.0, 1.6}, Case{0.0, 0.0, 0.0}}) {
        SCOPED_TRACE(c.omega);
        Stages(*up, kRodAngle, c.omega);
        Output(*up, 4.0, t += 0.5);
        EXPECT_NEAR(Get(*up, "Pm"), c.pm, 1e-12);
        EXPECT_NEAR(Get(*up, "Pmt"), c.pm, 1e-12);
        EXPECT_NEAR(Get(*up, "Pmet"), c.pmet, 1e-12);
        // The study's sum reads the same scalar without its name.
        ASSERT_EQ(up->GetMetabolicPowerScalar(), up->GetScalar("Pmet"));
        EXPECT_NEAR(up->GetMetabolicPowerScalar()->Data()[0], c.pmet, 1e-12);
        EXPECT_NEAR(up->MechanicalPower(), c.pm, 1e-12);
    }
    // A second output at the same time has no power rate.
    Output(*up, 4.0, t);
    EXPECT_EQ(Get(*up, "Pt"), 0.0);

    // Its own metabolic model: KivMetabModelSimple's efficiencies (0.25 and -1.2).
    KivGeneralMuscle* metab = Muscle("Metab");
    ASSERT_NE(metab, nullptr);
    ASSERT_NE(metab->GetMetabModel(), nullptr);
    Stages(*metab, kRodAngle, -0.5);
    Output(*metab, 4.0, 2.0);
    EXPECT_NEAR(Get(*metab, "Pm"), -2.0, 1e-12);
    EXPECT_NEAR(Get(*metab, "Pmet"), -2.0 / -1.2, 1e-12);
}

TEST_F(KivMuscleTest, TendonPowerRateAndReset) {
    LoadModel();
    KivGeneralMuscle* tendon = Muscle("Tendon");
    ASSERT_NE(tendon, nullptr);
    Stages(*tendon, kRodAngle, 0.0);
    EXPECT_NEAR(Get(*tendon, "Lmt"), kRodAngle, 1e-12);
    Output(*tendon, 20.0, 0.5);
    const double first = Get(*tendon, "EPOTt");
    ASSERT_GT(first, 0.0);
    Output(*tendon, 40.0, 0.75);
    const double second = Get(*tendon, "EPOTt");
    ASSERT_GT(second, first);
    EXPECT_NEAR(Get(*tendon, "Pt"), (second - first) / 0.25, 1e-9);
    // A second output at the same time has no rate.
    Output(*tendon, 40.0, 0.75);
    EXPECT_EQ(Get(*tendon, "Pt"), 0.0);

    // The reset of a new analysis: Fm 0, the stamps cleared, and the rate measured from t = 0
    // again (without it, t = 0.25 would lie before the last output and give no rate).
    EXPECT_GT(tendon->GetForceStamp(), 0);
    tendon->ClearUpdateStamps();
    EXPECT_EQ(Get(*tendon, "Fm"), 0.0);
    EXPECT_EQ(tendon->GetPosStamp(), 0);
    EXPECT_EQ(tendon->GetForceStamp(), 0);
    Stages(*tendon, kRodAngle, 0.0);
    Output(*tendon, 40.0, 0.25);
    EXPECT_NEAR(Get(*tendon, "Pt"), second / 0.25, 1e-9);
}

TEST_F(KivMuscleTest, LoadsThatStop) {
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"muscle_2d.kiv", "Only a single 1-dimensional kinematic measure is allowed inside a muscle (YET)"},
        {"muscle_two_models.kiv", "Too many members of class 'KivMuscleModel' or derived"},
        {"muscle_no_model.kiv", "Members of class 'KivMuscleModel' or derived are expected"},
        {"muscle_direction.kiv", "The force direction must be 1 or -1"},
        {"muscle_not_metab.kiv",
         "Type restricted object-pointer has been linked with object 'Ground' of unacceptable class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto message = Load(CopyFixture(c.file));
        ASSERT_TRUE(message.has_value()) << log.Text();
        EXPECT_NE(message->ToString().find(c.text), std::string::npos) << message->ToString();
    }
}

} // namespace

namespace {

constexpr double kPivot[2] = {0.0, 1.5};

// The global (x, y) of a rod point at local (x, y) with the rod turned theta about the pivot.
std::array<double, 2> RodPoint(double theta, double x, double y) {
    const double h = 0.5 * kRodLength;
    const double cx = h * std::sin(theta), cy = kPivot[1] - h * std::cos(theta);
    return {cx + x * std::cos(theta) - y * std::sin(theta), cy + x * std::sin(theta) + y * std::cos(theta)};
}

double PlaneDistance(std::array<double, 2> a, std::array<double, 2> b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

TEST_F(KivMuscleTest, ViaPointMusclesMeasureTheirPolylineAndPullAlongIt) {
    LoadModel("muscles_viapoint.kiv");
    struct Case {
        const char* name;
        int points;
        std::size_t frames;
        // The via point before the insertion, and how often the insertion's segment counts.
        std::array<double, 2> before;
        double segments;
        // The path length with the rod turned theta.
        double (*length)(double theta);
    };
    static constexpr std::array<double, 2> kOrigin = {0.2, 1.5}, kVia = {0.15, 1.2};
    const Case cases[] = {
        {"Two", 2, 2, kOrigin, 1.0,
         [](double th) { return PlaneDistance(kOrigin, RodPoint(th, 0.05, 0.1)); }},
        {"Three", 3, 3, kVia, 1.0,
         [](double th) {
             return PlaneDistance(kOrigin, kVia) + PlaneDistance(kVia, RodPoint(th, 0.05, 0.1));
         }},
        {"Twice", 3, 2, kOrigin, 2.0,
         [](double th) { return 2 * PlaneDistance(kOrigin, RodPoint(th, 0.05, 0.1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* muscle = dynamic_cast<KivMuscleViaPoint*>(Find(c.name));
        ASSERT_NE(muscle, nullptr);
        ASSERT_NE(muscle->GetModel(), nullptr);
        EXPECT_EQ(muscle->GetDim(), 1);
        EXPECT_EQ(muscle->GetDirection(), -1);
        EXPECT_EQ(muscle->GetLine().GetPointCount(), c.points);
        for (const double theta : {0.4, -0.3, 1.1}) {
            SCOPED_TRACE(theta);
            Stages(*muscle, theta, 0.0);
            EXPECT_NEAR(Get(*muscle, "Lmt"), c.length(theta), 1e-12);
            EXPECT_NEAR(muscle->GetLine().GetPosValues()[0], c.length(theta), 1e-12);
            EXPECT_EQ(Get(*muscle, "Strength"), muscle->GetNominalStrength());

            // The moment arm -dLmt/dθ by central differences.
            const double h = 1e-6;
            Stages(*muscle, theta + h, 0.0);
            const double ahead = Get(*muscle, "Lmt");
            Stages(*muscle, theta - h, 0.0);
            const double behind = Get(*muscle, "Lmt");
            const double arm = -(ahead - behind) / (2 * h);

            // The recruited force 30 through the output stage: Fout = -Ft, and the rod's frame
            // feels -Ft along the last segment, whose moment about the pivot is Ft times the arm.
            Stages(*muscle, theta, 0.0);
            Output(*muscle, 30.0, theta + 2.0);
            EXPECT_NEAR(Get(*muscle, "Ft"), 30.0, 1e-12);
            EXPECT_NEAR(muscle->GetFout().Data()[0], -30.0, 1e-12);
            muscle->FrameForces();
            const std::vector<KivRefFrame*>& frames = muscle->GetDepRefFrames();
            ASSERT_EQ(frames.size(), c.frames);
            const KivFloat& forces = muscle->GetFrameForces();
            const KivFloat& moments = muscle->GetFrameMoments();
            double momentAboutPivot = 0.0;
            int onRod = 0;
            for (std::size_t j = 0; j < frames.size(); ++j) {
                const double* f = forces.Data().DoubleElements() + 3 * j;
                const double* m = moments.Data().DoubleElements() + 3 * j;
                EXPECT_EQ(m[0], 0.0);
                EXPECT_EQ(m[1], 0.0);
                EXPECT_EQ(m[2], 0.0);
                EXPECT_EQ(f[2], 0.0);
                // Each component is Fout times its Jacobian entry added to +0.0, to the bit: a
                // component that comes out zero is +0.0 whatever the sign of the entry.
                const double* jac = muscle->GetJacobians();
                ASSERT_NE(jac, nullptr);
                const double fout = muscle->GetFout().Data()[0];
                for (std::size_t k = 0; k < 3; ++k) {
                    EXPECT_EQ(f[k], 0.0 + fout * jac[6 * j + k]) << j << " " << k;
                    EXPECT_EQ(m[k], 0.0 + fout * jac[6 * j + 3 + k]) << j << " " << k;
                    EXPECT_FALSE(std::signbit(m[k])) << j << " " << k;
                }
                if (frames[j] != Find("Rod.Insertion"))
                    continue;
                ++onRod;
                const std::array<double, 2> at = RodPoint(theta, 0.05, 0.1);
                momentAboutPivot += (at[0] - kPivot[0]) * f[1] - (at[1] - kPivot[1]) * f[0];
                // Jᵀ·Fout: -Ft times the unit vector towards the insertion, once per segment
                // that ends or starts there.
                const double d = PlaneDistance(c.before, at);
                EXPECT_NEAR(f[0], -30.0 * c.segments * (at[0] - c.before[0]) / d, 1e-9);
                EXPECT_NEAR(f[1], -30.0 * c.segments * (at[1] - c.before[1]) / d, 1e-9);
            }
            EXPECT_EQ(onRod, 1);
            EXPECT_NEAR(momentAboutPivot, 30.0 * arm, 1e-6 * 30.0);
        }
    }
}

TEST_F(KivMuscleTest, ViaPointMusclesNeedTwoFrames) {
    const auto message = Load(CopyFixture("muscle_viapoint_one.kiv"));
    ASSERT_TRUE(message.has_value()) << log.Text();
    EXPECT_NE(message->ToString().find("Members of class 'KivRefFrame' or derived are expected in "
                                       "'KivViaPointMuscle' :  1 found, 2..Inf expected."),
              std::string::npos)
        << message->ToString();
}

} // namespace

namespace {

constexpr double kRadius = 0.02;
// The origin (on the ground) and the insertion (on the rod, 0.04 below the pivot along the rod's
// axis) relative to the pivot, both in the plane of the cylinder's cross-section.
const std::array<double, 2> kWrapOrigin = {-0.05 * std::sin(0.16), 0.05 * std::cos(0.16)};

std::array<double, 2> WrapInsertion(double theta) {
    return {0.04 * std::sin(theta), -0.04 * std::cos(theta)};
}

// The shortest path from the insertion counterclockwise round the cylinder to the origin: two
// tangents and the arc between the tangent points while the chord cuts the cylinder, else the
// chord. `wrapped` tells which.
double WrapClosedForm(double theta, bool& wrapped) {
    const std::array<double, 2> o = kWrapOrigin, i = WrapInsertion(theta);
    const double ro = std::hypot(o[0], o[1]), ri = std::hypot(i[0], i[1]);
    double delta = std::atan2(o[1], o[0]) - std::atan2(i[1], i[0]);
    delta = std::remainder(delta - std::numbers::pi, 2 * std::numbers::pi) + std::numbers::pi;
    const double arc = delta - std::acos(kRadius / ro) - std::acos(kRadius / ri);
    wrapped = arc > 0.0;
    if (!wrapped)
        return PlaneDistance(o, i);
    return std::sqrt(ro * ro - kRadius * kRadius) + std::sqrt(ri * ri - kRadius * kRadius) + kRadius * arc;
}

// A pendulum whose ground holds the origin and a cylinder on the hinge axis, with one muscle
// declared by `muscle`.
std::string WrapModel(const std::string& muscle) {
    return "Main = {\n"
           "  KivFixedRefFrame Ground = {\n"
           "    KivRefNode Start = { sRel = {-0.05, 1.5, 0.0}; };\n"
           "    KivRefNode Axis = { sRel = {0.0, 1.5, -0.05}; KivSurfCylinder Cyl = { Radius = 0.02; "
           "Length = 0.1; }; };\n"
           "  };\n"
           "  KivSeg Rod = { r0 = {0.0, 1.1, 0.0}; Mass = 1.0; Jii = {0.1, 0.001, 0.1};\n"
           "    KivRefNode Insertion = { sRel = {0.0, 0.36, 0.0}; }; };\n  " +
           muscle + "\n};\n";
}

// Along the rod's swing the muscle's length is its line's, which wraps the cylinder or runs
// straight as the closed form says; the path that goes there and back is twice as long, and
// its line passes the cylinder named twice once and the frame declared twice twice.
TEST_F(KivMuscleTest, ShortestPathMusclesMeasureTheirWrappedLine) {
    LoadModel("muscles_shortestpath.kiv");
    auto* wrap = dynamic_cast<KivShortestPathMuscle*>(Find("Wrap"));
    auto* twice = dynamic_cast<KivMuscleShortestPath*>(Find("Twice"));
    ASSERT_NE(wrap, nullptr);
    ASSERT_NE(twice, nullptr);
    KivRefFrame* origin = dynamic_cast<KivRefFrame*>(Find("Ground.Start"));
    KivRefFrame* insertion = dynamic_cast<KivRefFrame*>(Find("Rod.Insertion"));
    KivRefFrame* axis = dynamic_cast<KivRefFrame*>(Find("Ground.Axis"));
    KivObject* cylinder = Find("Ground.Axis.Cyl");
    struct Case {
        KivMuscleShortestPath* muscle;
        int points;
        // The surfaces the muscle names.
        int surfaces;
        int mesh;
        double factor;
        // The largest relative shortfall of the wrapped length at this mesh.
        double shortfall;
    };
    const Case cases[] = {{wrap, 2, 1, 40, 1.0, 2e-4}, {twice, 3, 2, 20, 2.0, 5e-4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.muscle->GetName());
        KivKinSPLine& line = c.muscle->GetSPLine();
        EXPECT_EQ(c.muscle->GetDim(), 1);
        EXPECT_EQ(c.muscle->GetDirection(), -1);
        ASSERT_NE(c.muscle->GetModel(), nullptr);
        EXPECT_EQ(line.GetPointCount(), c.points);
        EXPECT_EQ(line.GetNodeCount(0), c.mesh);
        EXPECT_EQ(c.muscle->GetSurfacesMember().Data().GetCount(), c.surfaces);
        EXPECT_EQ(line.GetSurfacesMember().Data().GetCount(), 1);
        ASSERT_EQ(line.GetSurfaceCount(), 1);
        EXPECT_EQ(line.GetSurfaceObject(0), cylinder);
        EXPECT_EQ(line.GetSurfaceFrame(0), axis);
        EXPECT_EQ(line.GetDepRefFrames(), (std::vector<KivRefFrame*>{origin, insertion, axis}));
        EXPECT_EQ(c.muscle->GetDepRefFrames(), line.GetDepRefFrames());
    }
    // Wrapped, free (from about 1.1 on) and wrapped again.
    int wrappedSteps = 0;
    for (const double theta : {0.4, 0.55, 0.7, 0.85, 1.0, 1.3, 1.0, 0.6}) {
        SCOPED_TRACE(theta);
        bool wrapped = false;
        const double exact = WrapClosedForm(theta, wrapped);
        wrappedSteps += wrapped ? 1 : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.muscle->GetName());
            Stages(*c.muscle, theta, 0.0);
            const double length = Get(*c.muscle, "Lmt");
            EXPECT_EQ(length, c.muscle->GetSPLine().GetPosValues()[0]);
            if (wrapped) {
                // The mesh is a polygon on the cylinder, a little shorter than the arc.
                EXPECT_GE(c.factor * exact - length, 0.0);
                EXPECT_LT(c.factor * exact - length, c.shortfall * c.factor * exact);
            } else {
                EXPECT_NEAR(length, c.factor * exact, 1e-12);
            }
        }
    }
    EXPECT_EQ(wrappedSteps, 7);
}

// While the string wraps, the line's Jacobian makes the moment arm R about the hinge (to the
// mesh's discretisation: the last straight piece leaves the cylinder a little off the tangent);
// free, the chord's. The length's rate is the arm times the angular velocity, and the recruited
// force on the rod has the moment tendon force times arm about the pivot.
TEST_F(KivMuscleTest, ShortestPathMusclePullsOverTheCylindersRadius) {
    LoadModel("muscles_shortestpath.kiv");
    auto* muscle = dynamic_cast<KivShortestPathMuscle*>(Find("Wrap"));
    ASSERT_NE(muscle, nullptr);
    KivKinSPLine& line = muscle->GetSPLine();
    auto* insertion = dynamic_cast<KivRefFrame*>(Find("Rod.Insertion"));
    const int frame = line.GetDepRefFrameIndex(insertion);
    ASSERT_GE(frame, 0);
    constexpr double kOmega = 0.7;
    int wrappedSteps = 0;
    double t = 0.0;
    for (const double theta : {0.4, 0.55, 0.7, 0.85, 1.0, 1.3, 1.0, 0.6}) {
        SCOPED_TRACE(theta);
        bool wrapped = false;
        const double h = 1e-6;
        const double arm =
            -(WrapClosedForm(theta + h, wrapped) - WrapClosedForm(theta - h, wrapped)) / (2 * h);
        WrapClosedForm(theta, wrapped);
        wrappedSteps += wrapped ? 1 : 0;
        // 2e-3 of R at 40 mesh points while wrapped.
        const double tolerance = wrapped ? 2e-3 * kRadius : 1e-9;
        if (wrapped) {
            EXPECT_NEAR(arm, kRadius, 1e-8);
        }
        Stages(*muscle, theta, kOmega);
        EXPECT_NEAR(Get(*muscle, "LmtDot"), -arm * kOmega, tolerance * kOmega);

        // The arm from the insertion's Jacobian block: the rate of the length for a unit turn of
        // the insertion about the pivot.
        line.ComputeJacobians();
        const double* j = line.GetJacobians() + static_cast<std::ptrdiff_t>(frame) * 6;
        const std::array<double, 2> at = WrapInsertion(theta);
        const double jacobianArm = -(-at[1] * j[0] + at[0] * j[1] + j[5]);
        EXPECT_NEAR(jacobianArm, arm, tolerance);
        EXPECT_NEAR(Get(*muscle, "LmtDot"), -jacobianArm * kOmega, 1e-12);

        // The force on the rod: only its insertion, with the moment Ft times the arm.
        Output(*muscle, 30.0, t += 0.25);
        muscle->FrameForces();
        const double* f = muscle->GetFrameForces().Data().DoubleElements() + 3 * frame;
        const double* m = muscle->GetFrameMoments().Data().DoubleElements() + 3 * frame;
        EXPECT_NEAR(at[0] * f[1] - at[1] * f[0] + m[2], 30.0 * jacobianArm, 1e-9);
    }
    EXPECT_EQ(wrappedSteps, 7);
}

TEST_F(KivMuscleTest, ShortestPathMusclesThatStop) {
    struct Case {
        const char* muscle;
        const char* text;
    };
    const Case cases[] = {
        {"KivShortestPathMuscle M = { KivRefFrame &O = Main.Ground.Start; KivSurface &C = "
         "Main.Ground.Axis.Cyl; "
         "SPLine.StringMesh = 10; KivMuscleModel Model = { F0 = 100; }; };",
         "Members of class 'KivRefFrame' or derived are expected in 'KivShortestPathMuscle' :  1 found, "
         "2..Inf "
         "expected."},
        {"KivShortestPathMuscle M = { KivRefFrame &O = Main.Ground.Start; KivRefFrame &I = "
         "Main.Rod.Insertion; "
         "SPLine.StringMesh = 10; KivMuscleModel Model = { F0 = 100; }; };",
         "There must be a least one surface to wrap about defined in this object."},
        {"KivShortestPathMuscle M = { KivRefFrame &O = Main.Ground.Start; KivRefFrame &I = "
         "Main.Rod.Insertion; "
         "KivSurface &C = Main.Ground.Axis.Cyl; KivMuscleModel Model = { F0 = 100; }; };",
         "'M.SPLine.StringMesh'  :  Obligatory initialization of member 'KivFloat' 'StringMesh' is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.muscle);
        filetest::WriteFile(folder / "wrap.kiv", WrapModel(c.muscle));
        const auto message = Load((folder / "wrap.kiv").string());
        ASSERT_TRUE(message.has_value()) << log.Text();
        EXPECT_NE(message->ToString().find(c.text), std::string::npos) << message->ToString();
        Close();
    }
}

} // namespace
