#pragma once
// The model text of a chain of n rods of 0.3 m (mass 1 kg) hanging from the ground on revolute
// joints about z, each joint driven (angle (0.02 + 0.05 t + 0.04 t²) · scale), for the tests of
// the mechanical studies: the links' declarations and the study's references to them, which each
// test wraps with its own study members and extra objects.

#include <string>

namespace chaintest {

struct DrivenChainText {
    // "Main = {", the ground with its hook, and per link the rod, its joint and its driver.
    std::string objects;
    // The study's references to every rod, joint and driver, one line per link.
    std::string studyReferences;
};

// `driver`, when given, replaces the declaration of link i's driver (given i and the plain text).
inline DrivenChainText DrivenChainLinks(int n, double scale = 1.0,
                                        std::string (*driver)(int, const std::string&) = nullptr) {
    DrivenChainText chain;
    chain.objects =
        "Main = {\n  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.0, 0.0}; }; };\n";
    const std::string drive = "DriverPos = {" + std::to_string(0.02 * scale) + "}; DriverVel = {" +
                              std::to_string(0.05 * scale) + "}; DriverAcc = {" +
                              std::to_string(0.08 * scale) + "}; ";
    for (int i = 1; i <= n; ++i) {
        const std::string k = std::to_string(i);
        chain.objects += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.0, " +
                         std::to_string(-0.3 * i + 0.15) +
                         ", 0.0};\n    KivRefNode Top = { sRel = {0.0, 0.15, 0.0}; };\n"
                         "    KivRefNode Bottom = { sRel = {0.0, -0.15, 0.0}; };\n  };\n";
        const std::string parent = i == 1 ? "Main.Ground.Hook" : "Main.S" + std::to_string(i - 1) + ".Bottom";
        chain.objects += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = " + parent +
                         "; KivRefFrame &F1 = Main.S" + k + ".Top; };\n";
        const std::string plain =
            "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k + "; " + drive + "};\n";
        chain.objects += driver != nullptr ? driver(i, plain) : plain;
        chain.studyReferences += "    KivSeg &S" + k + " = Main.S" + k + "; KivRevoluteJoint &J" + k +
                                 " = Main.J" + k + "; KivKinEqSimpleDriver &D" + k + " = Main.D" + k + ";\n";
    }
    return chain;
}

} // namespace chaintest
