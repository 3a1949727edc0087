// One model update of the mechanical glyphs: 1,000 joint glyphs (ZEPGeneralJoint, cylinder rod,
// outer parts and centre, frames moving every pass) and 1,000 measure labels (a text primitive
// moved and given its name and two values in "%f", as a measure label with ShowValue does), side
// by side with the peer, setting 1,000 osg::MatrixTransform matrices. Report the ratio of the
// two times per pass.
//
// JointGlyphsAndMeasureLabels/<values>: the whole pass; <values> 1: the values change at every
// pass (a moving model), 0: they stay (a model standing still, a redraw), so the labels' texts
// are the same as before.
// JointGlyphs: the glyphs alone. MeasureLabels/<values>: the labels alone.
// Each reports "ratio", its time per pass over the peer's ("peer_us"), both measured in the same
// run as thread CPU time.

#include "zep/primitives/ZEPGeneralJoint.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr int Count = 1000;

struct MovingFrame : ZEP::ZEPGlyphFrame {
    ZEP::Vec3d position{0, 0, 0};
    ZEP::EulerParameters orientation{1, 0, 0, 0};
    ZEP::Vec3d GetGlyphPosition() const override { return position; }
    ZEP::EulerParameters GetGlyphOrientation() const override { return orientation; }
};

// The peer: 1,000 matrices set as the glyphs' frames move.
class MatrixTransforms {
public:
    MatrixTransforms() {
        for (int i = 0; i < Count; ++i)
            m_transforms.push_back(new osg::MatrixTransform);
    }
    void Pass(double t) {
        for (int i = 0; i < Count; ++i)
            m_transforms[i]->setMatrix(osg::Matrixd::rotate(0.5 * t, osg::Vec3d(0, 0, 1)) *
                                       osg::Matrixd::translate(0.01 * i, 0, 0.01 * std::sin(t)));
        benchmark::DoNotOptimize(m_transforms.back()->getMatrix());
    }

private:
    std::vector<osg::ref_ptr<osg::MatrixTransform>> m_transforms;
};

class GlyphsAndLabels {
public:
    GlyphsAndLabels() : m_first(Count), m_second(Count) {
        for (int i = 0; i < Count; ++i) {
            m_second[i].position = ZEP::Vec3d(0.01 * i, 0, 0);
            m_glyphs.push_back(std::make_unique<ZEP::ZEPGeneralJoint>(nullptr, &m_first[i], &m_second[i], 2,
                                                                      1, 0, 0, 0, 0.1, 0, 0, 0, 0, 0,
                                                                      &m_container, nullptr, false, false));
            m_labels.push_back(std::make_unique<ZEP::ZEPPrimitiveText>(
                &m_container, nullptr, "arial.ttf", ZEP::Vec3d(0, 0, 0), 1.0, 60, 30.0, ZEP::Vec3d(0, 0, 0),
                15, false, true, "Knee", true, 1.0, false, false, 0.0, false));
        }
    }
    void MoveFrames(double t) {
        const double half = 0.5 * t;
        for (int i = 0; i < Count; ++i) {
            m_first[i].orientation = {std::cos(half), 0, 0, std::sin(half)};
            m_first[i].position = m_second[i].position + ZEP::Vec3d(0, 0, 0.01 * std::sin(t));
        }
    }
    void UpdateGlyphs() {
        for (int i = 0; i < Count; ++i)
            m_glyphs[i]->Update(true, false, false);
    }
    // The labels with the values v and -v, as a measure label with ShowValue writes them.
    void UpdateLabels(double v) {
        char value[64];
        std::string text;
        for (int i = 0; i < Count; ++i) {
            text = "Knee";
            for (double x : {v, -v}) {
                std::snprintf(value, sizeof value, "\n%f", x);
                text += value;
            }
            m_labels[i]->SetPosition(m_first[i].position + ZEP::Vec3d(0.1, 0.1, 0.1));
            m_labels[i]->SetText(text);
            m_labels[i]->Update(true, false, false);
        }
    }

private:
    ZEP::ZEPContainer m_container;
    std::vector<MovingFrame> m_first, m_second;
    std::vector<std::unique_ptr<ZEP::ZEPGeneralJoint>> m_glyphs;
    std::vector<std::unique_ptr<ZEP::ZEPPrimitiveText>> m_labels;
};

using Clock = std::chrono::steady_clock;

// Runs `pass` (given the pass's time) per iteration and the peer's pass beside it; "ratio" is
// the time of the one over the other.
template <typename Pass> void Measure(benchmark::State& state, Pass pass) {
    MatrixTransforms peer;
    double t = 0;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        t += 0.01;
        const auto start = Clock::now();
        pass(t);
        const auto middle = Clock::now();
        peer.Pass(t);
        ours += middle - start;
        theirs += Clock::now() - middle;
    }
    const double peerSeconds = std::chrono::duration<double>(theirs).count();
    state.counters["ratio"] =
        peerSeconds > 0.0 ? std::chrono::duration<double>(ours).count() / peerSeconds : 0.0;
    state.SetItemsProcessed(state.iterations() * Count);
}

void JointGlyphsAndMeasureLabels(benchmark::State& state) {
    const bool valuesChange = state.range(0) != 0;
    GlyphsAndLabels scene;
    Measure(state, [&](double t) {
        scene.MoveFrames(t);
        scene.UpdateGlyphs();
        scene.UpdateLabels(valuesChange ? t : 0.25);
    });
}

void JointGlyphs(benchmark::State& state) {
    GlyphsAndLabels scene;
    Measure(state, [&](double t) {
        scene.MoveFrames(t);
        scene.UpdateGlyphs();
    });
}

void MeasureLabels(benchmark::State& state) {
    const bool valuesChange = state.range(0) != 0;
    GlyphsAndLabels scene;
    Measure(state, [&](double t) {
        scene.MoveFrames(t);
        scene.UpdateLabels(valuesChange ? t : 0.25);
    });
}

void PeerMatrixTransforms(benchmark::State& state) {
    MatrixTransforms peer;
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        peer.Pass(t);
    }
    state.SetItemsProcessed(state.iterations() * Count);
}

BENCHMARK(JointGlyphsAndMeasureLabels)->ArgName("values")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(JointGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(MeasureLabels)->ArgName("values")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerMatrixTransforms)->Unit(benchmark::kMicrosecond);

} // namespace
