// One driver over many joints, the layout most models use for a joint's several coordinates, drives
// a chain as one driver per joint does: the same torques and joint reactions at every size and in
// whatever order its rows take the joints, with the rows its joints do not read left out of its
// Jacobians and of the study's sparse constraint Jacobians (the assembly's check finds none of
// them other than zero), its rows those of its joints.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivKinJacobianAssembly.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kDriverLayoutTol = 1e-12;

// A planar chain of n rods of 0.3 m hanging from the ground on revolute joints J1..Jn about z under
// gravity, every joint turned by 0.02 + 0.05 t + 0.04 t² (joint i's drive scaled by 1 + 0.1 i). The
// drivers: `groups` lists the joints of each driver, in its rows' order (one group per joint gives
// the drivers D1..Dn, one driver per joint); driver g is named G<g>.
std::string DriverLayoutChain(int n, const std::vector<std::vector<int>>& groups) {
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    // The study's kinematic tolerance is kDriverLayoutTol.
    std::string study = "  KivMechStudy Study = { Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = 5;\n"
                        "    Kinematics.KinematicTol = 1e-12;\n";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        text += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                std::to_string(-0.3 * i + 0.15) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main.S" + k + ".Top; };\n";
        study +=
            "    KivSeg &S" + k + " = Main.S" + k + "; KivRevoluteJoint &J" + k + " = Main.J" + k + ";\n";
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string measures, pos, vel, acc;
        for (std::size_t r = 0; r < groups[g].size(); ++r) {
            const int joint = groups[g][r];
            const double scale = 1.0 + 0.1 * joint;
            const std::string separator = r == 0 ? "" : ", ";
            measures +=
                "KivKinMeasure &J" + std::to_string(joint) + " = Main.J" + std::to_string(joint) + "; ";
            pos += separator + std::to_string(0.02 * scale);
            vel += separator + std::to_string(0.05 * scale);
            acc += separator + std::to_string(0.08 * scale);
        }
        const std::string name = "G" + std::to_string(g + 1);
        text += "  KivKinEqSimpleDriver " + name + " = { " + measures + "DriverPos = {" + pos +
                "}; DriverVel = {" + vel + "}; DriverAcc = {" + acc + "}; };\n";
        study += "    KivKinEqSimpleDriver &" + name + " = Main." + name + ";\n";
    }
    return text + study + "  };\n};\n";
}

// What the inverse dynamics leaves at its last time point: per joint, its driver's torque and its
// reaction's components.
struct ChainForces {
    std::vector<double> torques;
    std::vector<std::vector<double>> reactions;
    bool overManyJoints = false; // some driver has rows zero at every state
};

class DriverOverManyJointsTest : public mechtest::MechAppTest {
protected:
    void TearDown() override {
        KivKinJacobianAssembly::SetStructureCheck(m_structureCheck);
        MechAppTest::TearDown();
    }
    // How the study solves the reactions: with the factors of the step's velocity analysis (the
    // equilibrium matrix is its transposed Jacobian), or with the equilibrium matrix factorised
    // sparsely or by complete pivoting.
    enum class Solve { VelocityFactors, SparseEquilibrium, PivotedEquilibrium };
    // Runs the chain of n links with a driver over each group of joints (velocity factors), then
    // calls each(driver, g, label) for every group's driver G<g+1>.
    template <typename Each>
    void ForEachDriverOfRun(const char* label, int n, const std::vector<std::vector<int>>& groups,
                            Each&& each) {
        const ChainForces forces = Run(n, groups, Solve::VelocityFactors);
        ASSERT_TRUE(forces.overManyJoints) << label;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            auto* driver = dynamic_cast<KivKinEq*>(Find(("Main.G" + std::to_string(g + 1)).c_str()));
            ASSERT_NE(driver, nullptr) << label;
            each(*driver, g, std::string(label) + ", G" + std::to_string(g + 1));
        }
    }
    // Loads the chain, runs its inverse dynamics with the structure check on, and reads its forces.
    ChainForces Run(int n, const std::vector<std::vector<int>>& groups, Solve solve) {
        ChainForces forces;
        const auto stopped = LoadText("model.kiv", DriverLayoutChain(n, groups));
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        auto* study = dynamic_cast<KivMechStudy*>(Find("Main.Study"));
        if (study == nullptr) {
            ADD_FAILURE() << "no study";
            return forces;
        }
        KivKinJacobianAssembly::SetStructureCheck(true);
        study->SetReactionsWithVelocityFactors(solve == Solve::VelocityFactors);
        study->SetSparseFactorisation(solve != Solve::PivotedEquilibrium);
        EXPECT_NO_THROW(study->GetInverseDynamics().Execute(nullptr)) << log.Text();
        EXPECT_EQ(study->GetStepCounter().Data()[0], study->GetTimeStepCount() - 1) << log.Text();
        forces.torques.assign(static_cast<std::size_t>(n), 0.0);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            auto* driver = dynamic_cast<KivKinEq*>(Find(("Main.G" + std::to_string(g + 1)).c_str()));
            if (driver == nullptr) {
                ADD_FAILURE() << "no driver G" << g + 1;
                continue;
            }
            forces.overManyJoints = forces.overManyJoints || driver->HasRowsZeroAtEveryState();
            const KivFloat& fout = driver->GetReaction().GetFout();
            for (std::size_t r = 0; r < groups[g].size(); ++r)
                forces.torques[static_cast<std::size_t>(groups[g][r] - 1)] = fout.Data()[static_cast<int>(r)];
        }
        for (int i = 1; i <= n; ++i) {
            auto* joint = dynamic_cast<KivJoint*>(Find(("Main.J" + std::to_string(i)).c_str()));
            if (joint == nullptr) {
                ADD_FAILURE() << "no joint J" << i;
                continue;
            }
            forces.reactions.push_back(
                joint->GetConstraints().GetReaction().GetFout().Data().ElementVector());
        }
        return forces;
    }

private:
    bool m_structureCheck = KivKinJacobianAssembly::IsStructureCheckOn();
};

// The joints 1 to n in order.
std::vector<int> JointsUpTo(int n) {
    std::vector<int> joints;
    for (int i = 1; i <= n; ++i)
        joints.push_back(i);
    return joints;
}

// Each number of `actual` within the solver's tolerance of `expected`, relative to the largest.
void ExpectForcesAgree(const ChainForces& actual, const ChainForces& expected, const std::string& label) {
    double largest = 0.0;
    for (const double torque : expected.torques)
        largest = std::max(largest, std::fabs(torque));
    ASSERT_GT(largest, 0.5) << label; // the chain's weight loads the joints
    const double tolerance = 100.0 * kDriverLayoutTol * largest;
    ASSERT_EQ(actual.torques.size(), expected.torques.size()) << label;
    for (std::size_t i = 0; i < expected.torques.size(); ++i)
        EXPECT_NEAR(actual.torques[i], expected.torques[i], tolerance) << label << ", torque of J" << i + 1;
    ASSERT_EQ(actual.reactions.size(), expected.reactions.size()) << label;
    for (std::size_t i = 0; i < expected.reactions.size(); ++i) {
        ASSERT_EQ(actual.reactions[i].size(), expected.reactions[i].size()) << label;
        for (std::size_t c = 0; c < expected.reactions[i].size(); ++c)
            EXPECT_NEAR(actual.reactions[i][c], expected.reactions[i][c], tolerance)
                << label << ", reaction " << c << " of J" << i + 1;
    }
}

TEST_F(DriverOverManyJointsTest, GivesTheTorquesAndReactionsOfOneDriverPerJoint) {
    struct Case {
        const char* label;
        int n;
        std::vector<std::vector<int>> groups;
    };
    const Case cases[] = {
        {"two joints", 2, {{1, 2}}},
        {"seven joints", 7, {{1, 2, 3, 4, 5, 6, 7}}},
        {"rows in reverse order", 6, {{6, 5, 4, 3, 2, 1}}},
        {"rows out of order", 6, {{3, 1, 6, 2, 5, 4}}},
        {"joints apart", 6, {{1, 4}, {2}, {3, 5, 6}}},
        {"sixty joints", 60, {JointsUpTo(60)}},
    };
    const std::pair<Solve, const char*> solves[] = {{Solve::VelocityFactors, "velocity factors"},
                                                    {Solve::SparseEquilibrium, "sparse equilibrium"},
                                                    {Solve::PivotedEquilibrium, "pivoted equilibrium"}};
    for (const Case& c : cases) {
        std::vector<std::vector<int>> perJoint;
        for (int i = 1; i <= c.n; ++i)
            perJoint.push_back({i});
        for (const auto& [solve, name] : solves) {
            const std::string label = std::string(c.label) + ", " + name;
            const ChainForces single = Run(c.n, perJoint, solve);
            EXPECT_FALSE(single.overManyJoints) << label;
            const ChainForces grouped = Run(c.n, c.groups, solve);
            EXPECT_TRUE(grouped.overManyJoints) << label;
            ExpectForcesAgree(grouped, single, label);
        }
    }
}

TEST_F(DriverOverManyJointsTest, KeepsTheRowsOfTheFramesEachJointReadsAndNoOthers) {
    // A driver over the two hinges of a two-link chain: row 0 reads J1's frames (the hook and S1's
    // top), row 1 J2's (S1's bottom and S2's top).
    Run(2, {{1, 2}}, Solve::VelocityFactors);
    auto* driver = dynamic_cast<KivKinEq*>(Find("Main.G1"));
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->HasRowsZeroAtEveryState());
    const std::vector<KivRefFrame*>& frames = driver->GetDepRefFrames();
    ASSERT_EQ(frames.size(), 4u);
    const double* jacobians = driver->GetJacobians();
    for (std::size_t f = 0; f < frames.size(); ++f) {
        for (int row = 0; row < 2; ++row) {
            const bool read = row == 0 ? f < 2 : f >= 2;
            EXPECT_EQ(driver->CanFrameRowBeNonZero(f, row), read) << "frame " << f << ", row " << row;
            const double* own = jacobians + (2 * f + static_cast<std::size_t>(row)) * 6;
            auto* joint =
                dynamic_cast<KivKinMeasureBase*>(Find(("Main.J" + std::to_string(row + 1)).c_str()));
            ASSERT_NE(joint, nullptr);
            const int v = joint->GetDepRefFrameIndex(frames[f]);
            EXPECT_EQ(v >= 0, read) << "frame " << f << ", row " << row;
            // The joint's row as it is, or zeros where the joint does not read the frame.
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(own[c], v >= 0 ? joint->GetJacobians()[6 * v + c] : 0.0)
                    << "frame " << f << ", row " << row << ", column " << c;
        }
    }
    // S1 carries frames of both hinges, S2 only J2's.
    ASSERT_EQ(driver->GetSegments().size(), 2u);
    EXPECT_EQ(driver->GetNonZeroSegmentRows(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(driver->GetNonZeroSegmentRows(1), (std::vector<int>{1}));
    // The reaction takes the driver's rows.
    EXPECT_TRUE(driver->GetReaction().HasRowsZeroAtEveryState());
    EXPECT_EQ(driver->GetReaction().GetNonZeroRowPlaces(), driver->GetNonZeroRowPlaces());

    // A driver of one hinge reads both its frames on its one row.
    Run(2, {{1}, {2}}, Solve::VelocityFactors);
    auto* single = dynamic_cast<KivKinEq*>(Find("Main.G2"));
    ASSERT_NE(single, nullptr);
    EXPECT_FALSE(single->HasRowsZeroAtEveryState());
    EXPECT_TRUE(single->GetNonZeroRowPlaces().empty());
    ASSERT_EQ(single->GetSegments().size(), 2u);
    EXPECT_EQ(single->GetNonZeroSegmentRows(0), (std::vector<int>{0}));
    EXPECT_EQ(single->GetNonZeroSegmentRows(1), (std::vector<int>{0}));
}

// The frame Jacobians of `measure` computed anew at the present positions, those of the measures it
// gathers from first.
void ComputeGatheredJacobians(KivKinMeasureBase& measure) {
    for (int i = 0; i < measure.GetKinMeasureArrMember().Data().GetCount(); ++i)
        if (KivKinMeasure* element = measure.GetKinMeasure(i))
            ComputeGatheredJacobians(*element);
    measure.ComputeJacobians();
}

// Checks the frame Jacobians and the segment blocks of `driver`, computed anew from its measures'
// frame Jacobians. Each frame's row r is the row of the driver's measure for component r as that
// measure holds it, or zeros where the measure does not read the frame; each segment block holds the rows
// GetNonZeroSegmentRows names, in that order, and each row is the row of the driver's measure for that
// component as the measure's own block of the segment holds it (the same terms in the same order: equal to
// the last bit), zero where the measure does not depend on the segment; GetSegmentJacobian gives the whole
// block, the rows left out zero.
void ExpectBlocksAsTheirMeasuresGive(KivKinMeasureBase& driver, const std::string& label) {
    ComputeGatheredJacobians(driver);
    driver.ComputeSegmentJacobians();
    const int dim = driver.GetConfiguredDim();
    const int elements = driver.GetKinMeasureArrMember().Data().GetCount();
    ASSERT_EQ(elements, driver.GetKinMeasureIndexArrMember().Data().GetCount()) << label;
    ASSERT_EQ(elements, dim) << label;
    const std::vector<KivRefFrame*>& frames = driver.GetDepRefFrames();
    const double* jacobians = driver.GetJacobians();
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (int r = 0; r < dim; ++r) {
            KivKinMeasure* element = driver.GetKinMeasure(r);
            ASSERT_NE(element, nullptr) << label;
            const int h = driver.GetKinMeasureIndexArrMember().Data()[r];
            const int v = element->GetDepRefFrameIndex(frames[f]);
            EXPECT_EQ(driver.CanFrameRowBeNonZero(f, r), v >= 0) << label << ", frame " << f << ", row " << r;
            const double* own =
                jacobians + (f * static_cast<std::size_t>(dim) + static_cast<std::size_t>(r)) * 6;
            const double* theirs =
                v < 0 ? nullptr
                      : element->GetJacobians() + (static_cast<std::size_t>(v) *
                                                       static_cast<std::size_t>(element->GetConfiguredDim()) +
                                                   static_cast<std::size_t>(h)) *
                                                      6;
            for (int c = 0; c < 6; ++c)
                ASSERT_EQ(own[c], theirs != nullptr ? theirs[c] : 0.0)
                    << label << ", frame " << f << ", row " << r << ", column " << c;
        }
    for (int r = 0; r < elements; ++r)
        if (KivKinMeasure* element = driver.GetKinMeasure(r))
            element->ComputeSegmentJacobians();
    for (std::size_t i = 0; i < driver.GetSegments().size(); ++i) {
        const KivSeg* segment = driver.GetSegments()[i];
        const std::string where = label + ", segment " + KivObject::GetCompleteName(segment);
        const std::vector<int> kept = driver.GetNonZeroSegmentRows(i);
        ASSERT_EQ(driver.GetSegmentBlockRowCount(i), kept.size()) << where;
        const double* block = driver.GetSegmentJacobianBlock(i);
        std::vector<double> whole(static_cast<std::size_t>(dim) * 6, -1.0);
        driver.GetSegmentJacobian(segment, whole.data(), 6);
        std::size_t q = 0;
        for (int r = 0; r < dim; ++r) {
            KivKinMeasure* element = driver.GetKinMeasure(r);
            ASSERT_NE(element, nullptr) << where;
            const int h = driver.GetKinMeasureIndexArrMember().Data()[r];
            const auto& own = element->GetSegments();
            const auto found = std::find(own.begin(), own.end(), segment);
            double expected[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
            if (found != own.end()) {
                const double* row =
                    element->GetSegmentJacobianBlock(static_cast<std::size_t>(found - own.begin())) +
                    static_cast<std::size_t>(h) * 6;
                std::copy_n(row, 6, expected);
            }
            const bool isKept = q < kept.size() && kept[q] == r;
            // Bit for bit, the sign of a zero included: a block written at once holds the sums with
            // +0 that a block cleared and added to holds.
            const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
            for (int c = 0; c < 6; ++c) {
                EXPECT_EQ(bits(whole[static_cast<std::size_t>(r) * 6 + static_cast<std::size_t>(c)]),
                          bits(expected[c]))
                    << where << ", row " << r << ", column " << c;
                if (isKept)
                    EXPECT_EQ(bits(block[q * 6 + static_cast<std::size_t>(c)]), bits(expected[c]))
                        << where << ", kept row " << r << ", column " << c;
                else
                    EXPECT_EQ(expected[c], 0.0) << where << ", row " << r << " left out, column " << c;
            }
            if (isKept)
                ++q;
        }
        EXPECT_EQ(q, kept.size()) << where;
    }
}

TEST_F(DriverOverManyJointsTest, AReactionsResultantsPerFrameAreTheSumsOfEveryRowToTheBit) {
    // The reaction of a driver over joints apart sums, on each frame, only the rows that can be
    // other than zero: each of its sums is the sum from +0.0 over every row in coordinate order,
    // zero rows included, to the bit. A force that is not finite reaches every frame, as its
    // products with the zero rows do.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        int component; // the component of Fout set to `value` before the sums, or -1
        double value;
    } cases[] = {{"as solved", -1, 0.0},
                 {"a negative force", 0, -2.5},
                 {"a NaN", 1, std::nan("")},
                 {"an infinity", 1, -inf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(5, {{1, 4}, {2, 3, 5}}, Solve::VelocityFactors);
        auto* driver = dynamic_cast<KivKinEq*>(Find("Main.G2"));
        ASSERT_NE(driver, nullptr);
        KivReacForce& reaction = driver->GetReaction();
        ASSERT_TRUE(reaction.HasRowsZeroAtEveryState());
        if (c.component >= 0)
            reaction.GetFout().Data()[c.component] = c.value;
        reaction.FrameForces();
        const int dim = reaction.GetConfiguredDim();
        ASSERT_EQ(dim, 3);
        const std::size_t frames = reaction.GetDepRefFrames().size();
        const double* jacobians = reaction.GetJacobians();
        const auto& fout = reaction.GetFout().Data();
        const auto& forces = reaction.GetFrameForces().Data();
        const auto& moments = reaction.GetFrameMoments().Data();
        ASSERT_EQ(static_cast<std::size_t>(forces.GetCount()), 3 * frames);
        ASSERT_EQ(static_cast<std::size_t>(moments.GetCount()), 3 * frames);
        bool someZeroRow = false;
        for (std::size_t f = 0; f < frames; ++f) {
            for (int l = 0; l < dim; ++l)
                someZeroRow = someZeroRow || !reaction.CanFrameRowBeNonZero(f, l);
            for (int j = 0; j < 3; ++j) {
                double force = 0.0, moment = 0.0;
                for (int l = 0; l < dim; ++l) {
                    const double* row = jacobians + (f * static_cast<std::size_t>(dim) + l) * 6;
                    force += fout[l] * row[j];
                    moment += fout[l] * row[3 + j];
                }
                const int at = static_cast<int>(3 * f) + j;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(forces[at]), std::bit_cast<std::uint64_t>(force))
                    << "frame " << f << ", F " << j;
                EXPECT_EQ(std::bit_cast<std::uint64_t>(moments[at]), std::bit_cast<std::uint64_t>(moment))
                    << "frame " << f << ", M " << j;
            }
        }
        EXPECT_TRUE(someZeroRow);
        Close();
    }
}

TEST_F(DriverOverManyJointsTest, JacobiansAndSegmentBlocksHoldTheRowsOfTheirMeasures) {
    // Joints share segments (J2 and J3 both read S2), rows in and out of the joints' order, drivers
    // over separate sets, and a driver of many rows most of which are zero in each frame's
    // Jacobian, at the state the inverse dynamics leaves.
    struct Case {
        const char* label;
        int n;
        std::vector<std::vector<int>> groups;
    };
    const Case cases[] = {
        {"joints in order", 6, {{1, 2, 3, 4, 5, 6}}},   {"rows in reverse order", 6, {{6, 5, 4, 3, 2, 1}}},
        {"rows out of order", 6, {{3, 1, 6, 2, 5, 4}}}, {"joints apart", 6, {{1, 4}, {2}, {3, 5, 6}}},
        {"sixty joints", 60, {JointsUpTo(60)}},
    };
    for (const Case& c : cases)
        ForEachDriverOfRun(c.label, c.n, c.groups,
                           [](KivKinEq& driver, std::size_t, const std::string& where) {
                               ExpectBlocksAsTheirMeasuresGive(driver, where);
                           });
}

TEST_F(DriverOverManyJointsTest, EachFramesOneRowIsWrittenAloneWhereNoRowIsShared) {
    // Drivers whose frames each read one joint's row take the pass of one row per frame; the
    // blocks it writes hold, bit for bit, the rows of their measures.
    struct Case {
        const char* label;
        int n;
        std::vector<std::vector<int>> groups;
    };
    const Case cases[] = {
        {"joints in order", 6, {{1, 2, 3, 4, 5, 6}}},
        {"joints apart", 6, {{1, 4}, {2}, {3, 5, 6}}},
        {"sixty joints", 60, {JointsUpTo(60)}},
    };
    for (const Case& c : cases)
        ForEachDriverOfRun(c.label, c.n, c.groups,
                           [&c](KivKinEq& driver, std::size_t g, const std::string& where) {
                               if (c.groups[g].size() > 1) {
                                   EXPECT_TRUE(driver.HasOneRowPerSegmentFrame()) << where;
                               }
                               ExpectBlocksAsTheirMeasuresGive(driver, where);
                           });
}

TEST_F(DriverOverManyJointsTest, ARowReadingTwoFramesOfOneSegmentKeepsBothTermsInItsBlock) {
    // A driver over a linear measure between the two ends of one rod and a hinge: the measure's
    // three rows read two frames of S1, the hinge's row S1's bottom and S2's top, so that S1's
    // block keeps all four rows and S2's the hinge's alone.
    const std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n"
        "  KivSeg S1 = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; Axes0 = RotMat(0.3, z); r0 = {0.04, "
        "-0.14, 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
        "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n"
        "  KivSeg S2 = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.09, -0.44, 0.0};\n"
        "    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
        "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n"
        "  KivRevoluteJoint J2 = { Axis = z; KivRefFrame &F0 = Main.S1.Bottom; KivRefFrame &F1 = "
        "Main.S2.Top; };\n"
        "  KivKinLinear L = { KivRefFrame &A = Main.S1.Bottom; KivRefFrame &B = Main.S1.Top; };\n"
        "  KivKinEqSimpleDriver G = { KivKinMeasure &L = Main.L; KivKinMeasure &J2 = Main.J2;\n"
        "    DriverPos = {0.0, 0.0, 0.0, 0.0}; DriverVel = {0.0, 0.0, 0.0, 0.0}; DriverAcc = {0.0, 0.0, 0.0, "
        "0.0}; };\n};\n";
    const auto stopped = LoadText("model.kiv", text);
    ASSERT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
    auto* driver = dynamic_cast<KivKinEq*>(Find("Main.G"));
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->GetConfiguredDim(), 4);
    ASSERT_TRUE(driver->HasRowsZeroAtEveryState());
    // (The measure's frames read three rows each: the pass takes its runs.)
    EXPECT_FALSE(driver->HasOneRowPerSegmentFrame());
    ASSERT_EQ(driver->GetSegments().size(), 2u);
    EXPECT_EQ(driver->GetNonZeroSegmentRows(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(driver->GetNonZeroSegmentRows(1), (std::vector<int>{3}));
    ExpectBlocksAsTheirMeasuresGive(*driver, "rod and hinge");
    // The measure's two frames on S1 make rows other than zero (S1's turning moves one end about
    // the other).
    const double* block = driver->GetSegmentJacobianBlock(0);
    double largest = 0.0;
    for (int k = 0; k < 18; ++k)
        largest = std::max(largest, std::fabs(block[k]));
    EXPECT_GT(largest, 0.1);
}

TEST_F(DriverOverManyJointsTest, AConfigurationAgainMakesTheSameTablesOfRows) {
    // Drivers over five hinges, in and out of their order, each configured again after a run: the
    // rows each keeps and its segments' rows are those it found the first time (its tables made
    // anew, not added to), and its Jacobians and blocks hold the rows of its measures.
    const std::vector<std::vector<int>> groups = {{2, 5, 1}, {4, 3}};
    const ChainForces forces = Run(5, groups, Solve::VelocityFactors);
    ASSERT_TRUE(forces.overManyJoints);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::string label = "G" + std::to_string(g + 1);
        auto* driver = dynamic_cast<KivKinEq*>(Find(("Main." + label).c_str()));
        ASSERT_NE(driver, nullptr) << label;
        ASSERT_TRUE(driver->HasRowsZeroAtEveryState()) << label;
        const std::vector<std::uint32_t> places = driver->GetNonZeroRowPlaces();
        EXPECT_EQ(places.size(), 2 * groups[g].size()) << label; // each row reads its hinge's two frames
        std::vector<std::vector<int>> segmentRows;
        for (std::size_t i = 0; i < driver->GetSegments().size(); ++i)
            segmentRows.push_back(driver->GetNonZeroSegmentRows(i));
        for (int again = 1; again <= 2; ++again) {
            const std::string where = label + " configured again " + std::to_string(again) + " times";
            static_cast<KivConfigFolder&>(*driver).ConfigureHook();
            ASSERT_TRUE(driver->HasRowsZeroAtEveryState()) << where;
            EXPECT_EQ(driver->GetNonZeroRowPlaces(), places) << where;
            ASSERT_EQ(driver->GetSegments().size(), segmentRows.size()) << where;
            for (std::size_t i = 0; i < segmentRows.size(); ++i)
                EXPECT_EQ(driver->GetNonZeroSegmentRows(i), segmentRows[i]) << where << ", segment " << i;
            ExpectBlocksAsTheirMeasuresGive(*driver, where);
        }
    }
}

} // namespace
