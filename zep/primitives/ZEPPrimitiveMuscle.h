#pragma once
// ZEP::ZEPPrimitiveMuscle: the tube of a muscle along its path points: a thin tendon piece at each
// end (half of the muscle's tendon length Lt each), a belly between them whose width follows a
// sine profile scaled from the muscle's strength, and a colour that may follow its activity,
// strength or tendon force. The muscle's values come from a source (the muscle drawing's scene
// object) at every rebuild:
//
//   belly radius R0 = sqrt(F0 / MaxStress / pi); profile P[i] = max(0.0025, sin(i pi / 99) 2 w R0),
//   i = 0 to 99, along the belly from Lt/2 to L - Lt/2, with the bulging factor w by mode:
//   0 none (1), 1 activity, 2 strength / F0, 3 tendon force / F0, 4 constant volume
//   (sqrt(Lf0 / (L - Lt)), 1 when Lf0 is 0 or the belly has no length); w = 1 above activity 1
//   except in mode 4.
//
//   colour mode 0 the muscle colour, 1 to 3 between muscle and scale colour by 1 - activity,
//   1 - strength / F0, tendon force / F0; the drawing's colour scale at 1 - that fraction instead
//   when it is switched on; magenta above activity 1 unless bulging is mode 4 or the scale is on.
//
// The tendons blend into the belly colour over 0.2 min(T1, |Lm|, T2). Profile samples that a
// straight line through their neighbours gives within 0.001 are left out of the tube.

#include "zep/primitives/ZEPPLine3D.h"

#include <array>
#include <optional>
#include <vector>

namespace ZEP {

// What the tube reads from its muscle at each rebuild.
struct MuscleDrawValues {
    double activity = 0.0;
    double strength = 0.0;
    double tendonForce = 0.0;  // Ft
    double tendonLength = 0.0; // Lt
    double muscleLength = 0.0; // Lm
    double f0 = 0.0;
    double lf0 = 0.0;
    double maxStress = 250000.0;
    // The colour comes from the drawing's colour scale.
    bool drawScaleOn = false;
};

class IMuscleDrawSource {
public:
    virtual MuscleDrawValues GetMuscleDrawValues() const = 0;
    // The colour of the drawing's colour scale at the parameter x.
    virtual Vec3d GetDrawScaleColour(double x) const = 0;

protected:
    ~IMuscleDrawSource() = default;
};

class ZEPPrimitiveMuscle : public ZEPPLine3D {
public:
    // Mode 0 always for muscles; T1 and T2 are taken again from the source at every rebuild.
    ZEPPrimitiveMuscle(ZEPContainer* container, ZEPCompositeObject* parent, int mode,
                       const Vec3d& muscleColour, const Vec3d& scaleColour, const Vec3d& tendonColour,
                       int colourMode, int bulgingMode, double t1, double t2, const IMuscleDrawSource* source,
                       bool part);
    ~ZEPPrimitiveMuscle() override;

    // The tube of BuildMuscleGeometry in place of the drawable, with the primitive's state, face
    // and blending; no colour of its own (the rings carry it).
    void RebuildGeometry() override;
    // The tube through the path points, or null with fewer than two points or two rings.
    virtual osg::ref_ptr<osg::Geometry> BuildMuscleGeometry();
    // The tube (the drawable's geometry; nothing without one) in the muscle colour, unplaced but
    // for the position, whether shown or not.
    std::optional<ExportMesh> GetExportMesh() const override;

    int GetColourMode() const { return m_colourMode; }
    // Mode 4 turns into 0 for good when the muscle's Lf0 is 0.
    int GetBulgingMode() const { return m_bulgingMode; }
    double GetT1() const { return m_t1; }
    double GetT2() const { return m_t2; }
    // The bulging factor w of the last build.
    double GetBulgingFactor() const { return m_bulgingFactor; }
    // The samples of the last build: x, y, z, r, g, b, width each.
    const std::vector<std::array<double, 7>>& GetSamples() const { return m_samples; }

private:
    Vec3d m_muscleColour;
    Vec3d m_scaleColour;
    Vec3d m_tendonColour;
    int m_colourMode;
    int m_bulgingMode;
    double m_t1;
    double m_t2;
    double m_bulgingFactor = 1.0;
    // The belly's thinned width profile and the bulging factor and radius it was made for: a step
    // that leaves both as they were reuses it.
    std::array<double, 100> m_profile{};
    double m_profileFactor = -1.0;
    double m_profileRadius = -1.0;
    const IMuscleDrawSource* m_source;
    std::vector<std::array<double, 7>> m_samples;
};

} // namespace ZEP
