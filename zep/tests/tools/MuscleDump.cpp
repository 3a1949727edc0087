// zep_muscle_dump: builds the tubes of straight two-point muscles and writes the vertex arrays of
// their geometry, for tests/check_muscle_geometry.py. Input: per muscle a line
// "L Lt F0 MaxStress activity bulging Lm" (the path from (0, 0, 0) to (L, 0, 0)). Output: per
// muscle a line with the number of vertices v, then v lines "x y z" as the geometry holds them.

#include "zep/primitives/ZEPPrimitiveMuscle.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <cstdio>
#include <iostream>

namespace {

class FixedSource : public ZEP::IMuscleDrawSource {
public:
    ZEP::MuscleDrawValues GetMuscleDrawValues() const override { return values; }
    ZEP::Vec3d GetDrawScaleColour(double x) const override { return {x, 0.0, 1.0 - x}; }
    ZEP::MuscleDrawValues values;
};

} // namespace

int main() {
    ZEP::ZEPContainer container;
    double length = 0.0;
    int bulging = 0;
    FixedSource source;
    ZEP::MuscleDrawValues& v = source.values;
    while (std::cin >> length >> v.tendonLength >> v.f0 >> v.maxStress >> v.activity >> bulging >>
           v.muscleLength) {
        ZEP::ZEPPrimitiveMuscle tube(
            &container, nullptr, 0, {0.5546875, 0.1015625, 0.1171875}, {0.95703125, 0.78515625, 0.78515625},
            {0.70703125, 0.40234375, 0.40234375}, 0, bulging, 0.0, 0.0, &source, false);
        tube.AppendPoint({0.0, 0.0, 0.0}, 1.0, {-1.0, -1.0, -1.0});
        tube.AppendPoint({length, 0.0, 0.0}, 1.0, {-1.0, -1.0, -1.0});
        const osg::ref_ptr<osg::Geometry> geometry = tube.BuildMuscleGeometry();
        const auto* vertices =
            geometry != nullptr ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
        if (vertices == nullptr) {
            std::printf("0\n");
            continue;
        }
        std::printf("%zu\n", vertices->size());
        for (const osg::Vec3& p : *vertices)
            std::printf("%.9g %.9g %.9g\n", p.x(), p.y(), p.z());
    }
    return 0;
}
