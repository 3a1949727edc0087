#pragma once
// A generated model for force-dependent kinematics: n boxes of mass 1 kg, each on a vertical
// slider (a prismatic joint along y) held by a linear spring on the slider's coordinate. The
// driver row of every slider is ForceDep with its reaction Off, so the inverse dynamics finds
// where each spring carries its box's weight: at -m g / k_i.

#include <string>

namespace mechtest {

// The spring stiffness of slider i (0-based): the sliders settle at different heights.
inline double SpringSliderStiffness(int i) {
    return 981.0 * (1.0 + 0.5 * i);
}

// The model "Main" with the study "Main.Study" (nStep steps, ForceDepKinOnOff On); `settings`
// are further members of the study.
inline std::string SpringSlidersModel(int n, int nStep, const std::string& settings = "") {
    std::string text = "Main = {\n  KivFixedRefFrame Ground = {\n";
    std::string study =
        "  KivMechStudy Study = {\n    Gravity = {0.0, -9.81, 0.0}; nStep = " + std::to_string(nStep) +
        ";\n    Kinematics.KinematicTol = 1e-10;\n"
        "    InverseDynamics.ForceDepKinOnOff = On;\n" +
        settings;
    std::string bodies;
    for (int i = 0; i < n; ++i) {
        const std::string id = std::to_string(i);
        const std::string x = std::to_string(0.5 * i);
        text += "    KivRefNode Rail" + id + " = { sRel = {" + x + ", 1.0, 0.0}; };\n";
        bodies += "  KivSeg Box" + id + " = { r0 = {" + x +
                  ", 1.0, 0.0}; Mass = 1.0; Jii = {0.01, 0.01, 0.01};\n"
                  "    KivRefNode Slide = { sRel = {0.0, 0.0, 0.0}; }; };\n"
                  "  KivPrismaticJoint Slider" +
                  id + " = { Axis = y; KivRefFrame &Rail = Main.Ground.Rail" + id +
                  "; KivRefFrame &Slide = Main.Box" + id +
                  ".Slide; };\n"
                  "  KivKinEqSimpleDriver Free" +
                  id + " = { KivKinMeasure &S = Main.Slider" + id +
                  "; DriverPos = {0.0}; DriverVel = {0.0}; DriverAcc = {0.0};\n"
                  "    CType = {ForceDep}; Reaction.Type = {Off}; };\n"
                  "  KivForce Spring" +
                  id + " = { KivKinMeasure &S = Main.Slider" + id + "; F = {-" +
                  std::to_string(SpringSliderStiffness(i)) + "*Main.Slider" + id + ".Pos[0]}; };\n";
        study += "    KivSeg &Box" + id + " = Main.Box" + id + "; KivPrismaticJoint &Slider" + id +
                 " = Main.Slider" + id + "; KivKinEqSimpleDriver &Free" + id + " = Main.Free" + id +
                 "; KivForce &Spring" + id + " = Main.Spring" + id + ";\n";
    }
    return text + "  };\n" + bodies + study + "  };\n};\n";
}

} // namespace mechtest
