#pragma once
// The planar chain of the mechanics benchmarks as model text: n rods S1..Sn of 0.3 m (mass 1,
// inertia 0.0075 about z at the centre, their origins at the centres, each with a node Top and
// Bottom) hanging from the node Hook of the fixed frame Ground, each on a revolute joint Ji about
// z from the rod above (the first from the hook), each joint turned by a simple driver Di as
// chainbench::Angle prescribes. The rods are loaded where the drivers put them at time 0 (rod i
// turned by 0.02·i from hanging straight down), so that the initial conditions need no large
// assembly however long the chain: straight down, a chain of 1,000 links would have to curl up
// by 20 rad. With a study, a KivMechStudy "Study" holds references to every rod, joint and
// driver, its gravity along -y, its time points from 0 to 1. With DriverLayout::OverAllJoints,
// one simple driver D turns all the joints in the same way (row i drives Ji), as a model drives
// a joint's several coordinates, in place of the drivers Di.

#include "KivModelLib/bench/ChainPrescription.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace chainbench {

constexpr double kLength = 0.3;
constexpr double kMass = 1.0;
constexpr double kInertia = 0.0075; // about the centre, m l^2 / 12

// The objects that the text declares per link: the rod, its two nodes, the joint and the driver
// (the study's references not counted).
constexpr int kDeclaredPerLink = 5;

// How the chain's joints are driven: one driver Di per joint Ji, or one driver D over all of them.
enum class DriverLayout { PerJoint, OverAllJoints };

// A number as model text, to the last digit.
inline std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The driver D over the joints J1..Jn of the chain of n links, every row as ChainModelText's Di.
inline std::string OverAllJointsDriverText(int n, double scale) {
    std::string measures, pos, vel, acc;
    measures.reserve(static_cast<std::size_t>(n) * 32);
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        const char* comma = i == 1 ? "" : ", ";
        measures += "    KivKinMeasure &J" + k + " = Main.J" + k + ";\n";
        pos += comma + Number(0.02 * scale);
        vel += comma + Number(0.05 * scale);
        acc += comma + Number(0.08 * scale);
    }
    return "  KivKinEqSimpleDriver D = {\n" + measures + "    DriverPos = {" + pos + "};\n    DriverVel = {" +
           vel + "};\n    DriverAcc = {" + acc + "};\n  };\n";
}

// The chain of n links; without a study when timePoints is 0, else with a KivMechStudy of that
// many time points whose folder also holds the lines of `studySettings`. With `scale` other than 1,
// every joint turns by that fraction of the prescribed angle (its rate and acceleration alike), so
// that a very long chain's tip moves no faster than a shorter one's.
inline std::string ChainModelText(int n, int timePoints, const std::string& studySettings = std::string(),
                                  double scale = 1.0, DriverLayout layout = DriverLayout::PerJoint) {
    const bool perJoint = layout == DriverLayout::PerJoint;
    std::string text =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    std::string study = "  KivMechStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " +
                        std::to_string(timePoints) + ";\n" + studySettings;
    text.reserve(static_cast<std::size_t>(n) * 420);
    if (timePoints > 0)
        study.reserve(static_cast<std::size_t>(n) * 130);
    const std::string drive =
        scale == 1.0 ? std::string("DriverPos = {0.02}; DriverVel = {0.05}; DriverAcc = {0.08}; ")
                     : "DriverPos = {" + Number(0.02 * scale) + "}; DriverVel = {" + Number(0.05 * scale) +
                           "}; DriverAcc = {" + Number(0.08 * scale) + "}; ";
    double topX = 0.0, topY = 0.0;
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        const std::string seg = "S" + k;
        // The rod turned by angle about z from hanging down, its top where the rod above ends.
        const double angle = scale * Angle(i - 1, 0.0);
        const double centreX = topX + kLength / 2 * std::sin(angle),
                     centreY = topY - kLength / 2 * std::cos(angle);
        topX += kLength * std::sin(angle);
        topY -= kLength * std::cos(angle);
        text += "  KivSeg " + seg + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; Axes0 = RotMat(" +
                Number(angle) + ", z); r0 = {" + Number(centreX) + ", " + Number(centreY) +
                ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        text += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + parent +
                "; KivRefFrame &F1 = Main." + seg + ".Top; };\n";
        if (!perJoint) {
            if (timePoints > 0)
                study += "    KivSeg &" + seg + " = Main." + seg + "; KivRevoluteJoint &J" + k + " = Main.J" +
                         k + ";\n";
            continue;
        }
        text += "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k + "; " + drive + "};\n";
        if (timePoints > 0)
            study += "    KivSeg &" + seg + " = Main." + seg + "; KivRevoluteJoint &J" + k + " = Main.J" + k +
                     "; KivKinEqSimpleDriver &D" + k + " = Main.D" + k + ";\n";
    }
    if (!perJoint) {
        text += OverAllJointsDriverText(n, scale);
        if (timePoints > 0)
            study += "    KivKinEqSimpleDriver &D = Main.D;\n";
    }
    if (timePoints > 0)
        text += study + "  };\n";
    return text + "};\n";
}

// The chain of n links with a KivMechStudy of that many time points, every rod's axes and every
// hinge's glyph shown: the chain as the model views draw it.
inline std::string DrawnChainModelText(int n, int timePoints) {
    std::string text = ChainModelText(n, timePoints);
    const auto showAfter = [&text](const std::string& opening, const std::string& shown) {
        for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1))
            text.insert(text.find("= { ", at) + 4, shown);
    };
    showAfter("  KivSeg S", "viewRefFrame.Visible = On; ");
    showAfter("  KivRevoluteJoint J", "viewJoint.Visible = On; ");
    return text;
}

} // namespace chainbench
