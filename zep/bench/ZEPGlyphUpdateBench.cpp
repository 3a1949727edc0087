// One model update of the mechanical glyphs: 1,000 joint glyphs (ZEPGeneralJoint, cylinder rod,
// outer parts and centre, frames moving every pass) and 1,000 measure labels (a text primitive
// moved and given its name and two values in "%f", as a measure label with ShowValue does), side
// by side with the peer, setting 1,000 osg::MatrixTransform matrices. Report the ratio of the
// two times per pass.

#include "zep/ZEPContainer.h"
#include "zep/ZEPGeneralJoint.h"
#include "zep/ZEPPrimitiveText.h"

#include <osg/MatrixTransform>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Count = 1000;

struct MovingFrame : ZEP::ZEPGlyphFrame {
    ZEP::Vec3d position{0, 0, 0};
    ZEP::EulerParameters orientation{1, 0, 0, 0};
    ZEP::Vec3d GetGlyphPosition() const override { return position; }
    ZEP::EulerParameters GetGlyphOrientation() const override { return orientation; }
};

void JointGlyphsAndMeasureLabels(benchmark::State& state) {
    ZEP::ZEPContainer container;
    std::vector<MovingFrame> first(Count), second(Count);
    std::vector<std::unique_ptr<ZEP::ZEPGeneralJoint>> glyphs;
    std::vector<std::unique_ptr<ZEP::ZEPPrimitiveText>> labels;
    for (int i = 0; i < Count; ++i) {
        second[i].position = ZEP::Vec3d(0.01 * i, 0, 0);
        glyphs.push_back(std::make_unique<ZEP::ZEPGeneralJoint>(nullptr, &first[i], &second[i], 2, 1, 0, 0, 0,
                                                                0.1, 0, 0, 0, 0, 0, &container, nullptr,
                                                                false, false));
        labels.push_back(std::make_unique<ZEP::ZEPPrimitiveText>(
            &container, nullptr, "arial.ttf", ZEP::Vec3d(0, 0, 0), 1.0, 60, 30.0, ZEP::Vec3d(0, 0, 0), 15,
            false, true, "Knee", true, 1.0, false, false, 0.0, false));
    }
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        const double half = 0.5 * t;
        for (int i = 0; i < Count; ++i) {
            first[i].orientation = {std::cos(half), 0, 0, std::sin(half)};
            first[i].position = second[i].position + ZEP::Vec3d(0, 0, 0.01 * std::sin(t));
            glyphs[i]->Update(true, false, false);
            char value[64];
            std::string text = "Knee";
            for (double v : {t, -t}) {
                std::snprintf(value, sizeof value, "\n%f", v);
                text += value;
            }
            labels[i]->SetPosition(first[i].position + ZEP::Vec3d(0.1, 0.1, 0.1));
            labels[i]->SetText(text);
            labels[i]->Update(true, false, false);
        }
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

void PeerMatrixTransforms(benchmark::State& state) {
    std::vector<osg::ref_ptr<osg::MatrixTransform>> transforms;
    for (int i = 0; i < Count; ++i)
        transforms.push_back(new osg::MatrixTransform);
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        for (int i = 0; i < Count; ++i)
            transforms[i]->setMatrix(osg::Matrixd::rotate(0.5 * t, osg::Vec3d(0, 0, 1)) *
                                     osg::Matrixd::translate(0.01 * i, 0, 0.01 * std::sin(t)));
        benchmark::DoNotOptimize(transforms.back()->getMatrix());
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

BENCHMARK(JointGlyphsAndMeasureLabels)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerMatrixTransforms)->Unit(benchmark::kMicrosecond);

} // namespace
