#pragma once
// The muscle arm of the study benchmarks as model text: a forearm of 0.3 m and 2 kg hanging from
// the ground on a hinge about z, driven from 0.3 rad at 0.6 rad/s (the driver's reaction off),
// with m KivViaPointMuscles across the hinge, each from a node of the ground over a via node of
// the ground to a node of the forearm, half of them on the side that lifts the forearm and half
// on the other (strengths (2000 + 20 k) / m), and a KivanoStudy "Study" of the given time points
// over one second with the quadratic recruitment criterion.

#include <algorithm>
#include <string>

namespace musclearm {

inline std::string MuscleArmModelText(int muscles, int timePoints) {
    const auto number = [](double value) { return std::to_string(value); };
    std::string ground =
        "  KivFixedRefFrame Ground = {\n    KivRefNode Pivot = { sRel = {0.0, 0.0, 0.0}; };\n";
    std::string fore =
        "  KivSeg Fore = { Axes0 = RotMat(0.3, z); r0 = {0.15*sin(0.3), -0.15*cos(0.3), 0.0};\n"
        "    Mass = 2.0; Jii = {0.015, 0.001, 0.015};\n"
        "    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n";
    std::string lines;
    std::string study = "  KivanoStudy Study = {\n    KivSeg &Fore = Main.Fore; KivRevoluteJoint &Elbow = "
                        "Main.Elbow; KivKinEqSimpleDriver &Drive = Main.Drive;\n";
    for (int k = 0; k < muscles; ++k) {
        const std::string id = std::to_string(k);
        // Even muscles lift the forearm (+x side), odd ones pull it back; each a little apart.
        const double side = k % 2 == 0 ? 1.0 : -1.0;
        const double f = static_cast<double>(k / 2) / std::max(1, muscles / 2);
        ground += "    KivRefNode O" + id + " = { sRel = {" + number(side * (0.03 + 0.02 * f)) + ", " +
                  number(0.10 + 0.08 * f) + ", 0.0}; };\n";
        ground += "    KivRefNode V" + id + " = { sRel = {" + number(side * (0.04 + 0.02 * f)) + ", " +
                  number(-0.01 - 0.01 * f) + ", 0.0}; };\n";
        fore += "    KivRefNode I" + id + " = { sRel = {" + number(side * 0.02) + ", " +
                number(-0.05 - 0.1 * f) + ", 0.0}; };\n";
        lines += "  KivViaPointMuscle M" + id + " = { KivRefFrame &O = Main.Ground.O" + id +
                 "; KivRefFrame &V = Main.Ground.V" + id + "; KivRefFrame &I = Main.Fore.I" + id +
                 ";\n    KivMuscleModel Model = { F0 = " + number((2000.0 + 20.0 * k) / muscles) +
                 "; }; };\n";
        study += "    KivViaPointMuscle &M" + id + " = Main.M" + id + ";\n";
    }
    return "Main = {\n" + ground + "  };\n" + fore +
           "  };\n"
           "  KivRevoluteJoint Elbow = { Axis = z; KivRefFrame &U = Main.Ground.Pivot; KivRefFrame &F = "
           "Main.Fore.Top; };\n"
           "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Elbow; DriverPos = {0.3}; DriverVel "
           "= "
           "{0.6};\n    DriverAcc = {0.0}; Reaction = { Type = {Off}; }; };\n" +
           lines + study +
           "    Gravity = {0.0, -9.81, 0.0}; tEnd = 1.0; nStep = " + std::to_string(timePoints) +
           ";\n    InverseDynamics.Criterion.Type = MR_Quadratic;\n  };\n};\n";
}

} // namespace musclearm
