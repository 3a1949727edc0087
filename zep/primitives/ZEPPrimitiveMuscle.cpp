/*
 * Turns a muscle's path into a coloured tube, with thin tendons at both ends and a belly whose
 * width follows a half sine. Each rebuild asks the source for current values, copies the path
 * points into samples, splits them where tendon and muscle colours blend, colours them, and then
 * merges in the belly's profile as extra samples with widths. The finished samples become the
 * rings of the tube. The steps depend on their order, because colours and widths are both looked
 * up by arc length along the split path.
 */
#include "zep/primitives/ZEPPrimitiveMuscle.h"

#include <osg/Geometry>

#include <algorithm>
#include <cmath>

namespace ZEP {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The width of the tendons and the floor of the belly's profile. Being positive, it also lets -1
// mark a dropped profile entry.
constexpr double kMinWidth = 0.0025;
constexpr double kEps = 1e-7;
const Vec3d kMagenta(0.9765625, 0.0, 0.91796875);

using Sample = std::array<double, 7>;

Vec3d PositionOf(const Sample& s) {
    return {s[0], s[1], s[2]};
}

// Blends all seven values of a sample: position in 0 to 2, colour in 3 to 5, width in 6. t is not
// clamped, so a value outside 0 to 1 extrapolates.
Sample Between(const Sample& a, const Sample& b, double t) {
    Sample out{};
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = a[k] + (b[k] - a[k]) * t;
    return out;
}

// Arc lengths of the samples from the first.
std::vector<double> ArcLengths(const std::vector<Sample>& samples) {
    std::vector<double> arcs(samples.size(), 0.0);
    for (std::size_t i = 1; i < samples.size(); ++i)
        arcs[i] = arcs[i - 1] + (PositionOf(samples[i]) - PositionOf(samples[i - 1])).length();
    return arcs;
}

// Inserts a sample at arc length `at` on the first segment whose end lies beyond it; nothing when
// no segment does.
void InsertAtArc(std::vector<Sample>& samples, double at) {
    double s = 0.0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double length = (PositionOf(samples[i]) - PositionOf(samples[i - 1])).length();
        // The strict comparison passes over a segment that ends exactly at the wanted arc. With
        // segments of length 1 and 2 and at = 2, the second is chosen and t = (2 - 1) / 2 = 0.5.
        if (s + length > at) {
            const double t = length > 0.0 ? (at - s) / length : 0.0;
            samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(i),
                           Between(samples[i - 1], samples[i], t));
            return;
        }
        s += length;
    }
}

// The same, measuring `from the end` backwards from the last sample.
void InsertFromEnd(std::vector<Sample>& samples, double fromEnd) {
    double t = 0.0;
    // Needs at least one sample, since size() - 1 would wrap around on an empty vector; the caller
    // has checked for two.
    for (std::size_t i = samples.size() - 1; i > 0; --i) {
        const double length = (PositionOf(samples[i]) - PositionOf(samples[i - 1])).length();
        if (t + length > fromEnd) {
            // Measured from sample i towards sample i - 1.
            const double f = length > 0.0 ? (fromEnd - t) / length : 0.0;
            samples.insert(samples.begin() + static_cast<std::ptrdiff_t>(i),
                           Between(samples[i], samples[i - 1], f));
            return;
        }
        t += length;
    }
}

void SetColour(Sample& s, const Vec3d& c) {
    s[3] = c.x();
    s[4] = c.y();
    s[5] = c.z();
}

// The profile samples that a straight line from the last kept one gives within the angular
// tolerance are set to -1; the first and last always stay.
void ThinProfile(std::array<double, 100>& profile) {
    // Slopes are taken from this copy, because entries of the profile itself turn into -1 along
    // the way.
    const std::array<double, 100> original = profile;
    std::vector<double> slopes;
    slopes.reserve(100);
    int anchor = 0;
    constexpr double kHalfPi = kPi / 2.0;
    for (int i = 1; i <= 98; ++i) {
        const int n = i - anchor;
        // Slopes are per index step and not per length, so the thinning does not depend on how
        // long the belly is. Entry j - 1 belongs to index anchor + j, which is why the list is
        // cleared whenever the anchor moves.
        slopes.push_back((original[i] - original[anchor]) / n);
        const double x = (original[i + 1] - original[anchor]) / (n + 1);
        const double h = 0.001 / (n + 1);
        double upper = std::atan(x) + h;
        double lower = std::atan(x) - h;
        // Keeps the angle 1e-7 short of a right angle, beyond which the tangent would change sign
        // and turn the bounds around.
        if (upper > kHalfPi)
            upper = 1.5707962267948965;
        else if (lower < -kHalfPi)
            lower = -1.5707962267948965;
        upper = std::tan(upper);
        lower = std::tan(lower);
        bool drop = true;
        for (int j = 1; j <= n && drop; ++j) {
            const double v = x + (slopes[static_cast<std::size_t>(j - 1)] - x) / (n / j);
            drop = v >= lower && v <= upper;
        }
        if (drop) {
            profile[static_cast<std::size_t>(i)] = -1.0;
        } else {
            // A sample that cannot be dropped becomes the start of the next straight stretch.
            anchor = i;
            slopes.clear();
        }
    }
}

} // namespace

// The tendon lengths given here last only until the first build, which replaces both with half of
// the source's tendon length.
ZEPPrimitiveMuscle::ZEPPrimitiveMuscle(ZEPContainer* container, ZEPCompositeObject* parent, int mode,
                                       const Vec3d& muscleColour, const Vec3d& scaleColour,
                                       const Vec3d& tendonColour, int colourMode, int bulgingMode, double t1,
                                       double t2, const IMuscleDrawSource* source, bool part)
    : ZEPPLine3D(container, parent, mode, part), m_muscleColour(muscleColour), m_scaleColour(scaleColour),
      m_tendonColour(tendonColour), m_colourMode(colourMode), m_bulgingMode(bulgingMode), m_t1(t1), m_t2(t2),
      m_source(source) {}

ZEPPrimitiveMuscle::~ZEPPrimitiveMuscle() = default;

void ZEPPrimitiveMuscle::RebuildGeometry() {
    // The old drawable is detached before the new one is built, so a path that yields no geometry
    // leaves nothing of the previous shape attached.
    if (osg::Drawable* old = GetDrawable())
        RemoveDrawable(old);
    osg::ref_ptr<osg::Geometry> geometry = BuildMuscleGeometry();
    SetDrawable(geometry.get());
    if (geometry == nullptr)
        return;
    AddDrawable(geometry.get());
    SetFaceMode(GetFaceMode());
    ApplyBlending();
}

osg::ref_ptr<osg::Geometry> ZEPPrimitiveMuscle::BuildMuscleGeometry() {
    const MuscleDrawValues values =
        m_source != nullptr ? m_source->GetMuscleDrawValues() : MuscleDrawValues{};
    m_t1 = m_t2 = 0.5 * values.tendonLength;
    m_samples.clear();
    if (GetPointCount() < 2)
        return nullptr;
    if (GetPointCount() > 2)
        RemoveRedundantPoints();
    m_samples.reserve(GetPointCount() + 100);
    for (const Vec3d& p : Points())
        m_samples.push_back({p.x(), p.y(), p.z(), 0.0, 0.0, 0.0, 0.0});
    // Checked again because removing redundant points may have shortened the path.
    if (m_samples.size() < 2)
        return nullptr;

    const double t1 = m_t1, t2 = m_t2;
    // c is the length of the colour transition and e the half of it on either side of a tendon's
    // end. A tendon length of 0.1 and a muscle length of 0.2 give t1 = t2 = 0.05, c = 0.01 and e =
    // 0.005, so the first blend runs from 0.045 to 0.055. As e is at most a tenth of t1, t1 - e
    // cannot fall before the path's start.
    const double c = 0.2 * std::min({t1, std::fabs(values.muscleLength), t2});
    const double e = c / 2.0;
    // Measured before the splits but valid after them: inserted samples lie on existing segments
    // and leave the total length unchanged.
    const double length = ArcLengths(m_samples).back();

    // The tendon splits.
    if (t1 > kEps) {
        InsertAtArc(m_samples, t1 - e);
        InsertAtArc(m_samples, t1 + e);
    }
    if (t2 > kEps && length > t1 + t2) {
        InsertFromEnd(m_samples, t2 - e);
        InsertFromEnd(m_samples, t2 + e);
    }

    // The muscle colour.
    const auto ratio = [&values](double x) { return values.f0 != 0.0 ? x / values.f0 : 0.0; };
    // f = 0 gives the muscle colour and f = 1 the scale colour. In modes 1 and 2 a higher value
    // moves towards the muscle colour, in mode 3 towards the scale colour.
    double f = 0.0;
    switch (m_colourMode) {
    case 1:
        f = 1.0 - values.activity;
        break;
    case 2:
        f = 1.0 - ratio(values.strength);
        break;
    case 3:
        f = ratio(values.tendonForce);
        break;
    default:
        break;
    }
    Vec3d muscle = m_muscleColour + (m_scaleColour - m_muscleColour) * f;
    // The source's own scale takes 1 - f, which in mode 1 is the activity again; negative values
    // are raised to 0.
    if (values.drawScaleOn && m_source != nullptr)
        muscle = m_source->GetDrawScaleColour(std::max(0.0, 1.0 - f));
    if (values.activity > 1.0 && m_bulgingMode != 4 && !values.drawScaleOn)
        muscle = kMagenta;

    // The sample colours; a blend over a transition of no length keeps the tendon colour.
    const auto blend = [&](double part) {
        return m_tendonColour + (muscle - m_tendonColour) * (c > 0.0 ? part / c : 0.0);
    };
    // Taken after the splits, so that arcs[i] belongs to m_samples[i]. The width loop below relies
    // on the same pairing.
    const std::vector<double> arcs = ArcLengths(m_samples);
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        const double s = arcs[i];
        if (i == 0) {
            SetColour(m_samples[i], t1 > kEps ? m_tendonColour : muscle);
            continue;
        }
        Vec3d colour = muscle;
        if (t1 > kEps) {
            if (s < t1 - e + kEps)
                colour = m_tendonColour;
            else if (t1 - e - kEps < s && s < t1 + e + kEps)
                colour = blend(s - (t1 - e));
        }
        if (t2 > kEps && length > t1 + t2) {
            // The mirror image of the first transition: the argument is c where the belly ends and
            // 0 at the tendon, so the colour runs from muscle back to tendon.
            if (length - t2 - e - kEps < s && s < length - (t2 - e) + kEps)
                colour = blend(length - s - (t2 - e));
            else if (s > length - (t2 - e) - kEps)
                colour = m_tendonColour;
        }
        SetColour(m_samples[i], colour);
    }

    // The belly's profile.
    const double r0 =
        values.f0 > 0.0 && values.maxStress > 0.0 ? std::sqrt(values.f0 / values.maxStress / kPi) : 0.0;
    const double belly = length - t1 - t2;
    double w = 1.0;
    switch (m_bulgingMode) {
    case 1:
        w = values.activity;
        break;
    case 2:
        w = ratio(values.strength);
        break;
    case 3:
        w = ratio(values.tendonForce);
        break;
    // Constant volume: the expression reduces to sqrt(lf0 / belly), so a belly at half of lf0 is
    // 1.41 times as thick and one at twice lf0 0.71 times. An lf0 of 0 switches the mode off in
    // the member, so it stays off for later builds.
    case 4:
        if (values.lf0 == 0.0)
            m_bulgingMode = 0;
        // A belly of no length has no volume to keep: the factor stays 1.
        else if (belly > kEps && r0 > 0.0)
            w = std::sqrt(r0 * r0 * kPi * values.lf0 / (belly * kPi)) / r0;
        break;
    default:
        break;
    }
    if (values.activity > 1.0 && m_bulgingMode != 4)
        w = 1.0;
    m_bulgingFactor = w;
    // The profile depends on w and r0 alone, so it is kept while only the path or the belly's
    // length changes.
    if (!(w == m_profileFactor && r0 == m_profileRadius)) {
        // The half sine is 0 at both ends, where the floor makes the belly meet the tendons at
        // their width. The peak is close to 2 * w * r0.
        for (int i = 0; i < 100; ++i)
            m_profile[static_cast<std::size_t>(i)] =
                std::max(kMinWidth, std::sin(i * kPi / 99.0) * 2.0 * w * r0);
        ThinProfile(m_profile);
        m_profileFactor = w;
        m_profileRadius = r0;
    }
    const std::array<double, 100>& profile = m_profile;

    // The widths, with a sample at every kept profile index.
    std::vector<Sample> out;
    out.reserve(m_samples.size() + 102);
    const double step = belly / 99.0;
    // used is the last profile index that received a sample, pending the next one to look at;
    // dropped indices advance pending only.
    int used = 0;
    int pending = 1;
    bool bellyStarted = false;
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        Sample sample = m_samples[i];
        const double s = arcs[i];
        // Tendon samples, before the belly or after index 99 has been placed, get the minimum
        // width, and so does the whole path when the tendons leave no room for a belly.
        if (i == 0 || s <= t1 || used > 98 || !(belly > 0.0)) {
            sample[6] = kMinWidth;
            out.push_back(sample);
            continue;
        }
        const Sample& previous = m_samples[i - 1];
        const double s0 = arcs[i - 1];
        // Places a sample between the two original ones, so position and colour are interpolated
        // together and only the width is replaced.
        const auto insertAt = [&](double at, double width) {
            Sample inserted = s > s0 ? Between(previous, sample, (at - s0) / (s - s0)) : previous;
            inserted[6] = width;
            out.push_back(inserted);
        };
        // The first sample beyond t1 opens the belly with a ring exactly at t1. Without a tendon
        // the path's first sample already stands there.
        if (!bellyStarted) {
            bellyStarted = true;
            if (t1 > kEps)
                insertAt(t1, profile[0]);
        }
        const double d = std::min(s - t1, belly);
        // The last profile index at or before this sample; kEps absorbs rounding when the two
        // coincide. With a belly of 0.99 and d = 0.205 the quotient is 20.5, so the kept indices
        // up to 20 go in first.
        const int reach = std::min(99, static_cast<int>((d * 99.0 + kEps) / belly));
        int lastConsumed = pending - 1;
        for (; pending <= reach; ++pending) {
            lastConsumed = pending;
            if (profile[static_cast<std::size_t>(pending)] < 0.0)
                continue;
            insertAt(t1 + pending * step, profile[static_cast<std::size_t>(pending)]);
            used = pending;
        }
        // Finds the next kept index beyond the sample, 99 if there is none. The original sample
        // then gets a width on the straight line between both neighbours: with step 0.01, used =
        // 20, v = 24 and d = 0.205, it lies 0.005 / 0.04 = 0.125 of the way.
        int v = 99;
        for (int k = lastConsumed + 1; k < 99; ++k)
            if (profile[static_cast<std::size_t>(k)] >= 0.0 && k * step > d) {
                v = k;
                break;
            }
        const double pu = profile[static_cast<std::size_t>(used)];
        const double pv = profile[static_cast<std::size_t>(v)];
        sample[6] = v > used ? pu + (pv - pu) * (d - used * step) / ((v - used) * step) : pu;
        out.push_back(sample);
    }
    // Without a second tendon the ring of index 99 already lies at the path's end, so the last
    // sample would repeat it and add a tube section of no length.
    if (t2 < kEps && !out.empty())
        out.pop_back();
    m_samples = std::move(out);

    std::vector<TubeRing> rings;
    rings.reserve(m_samples.size());
    const double opacity = GetCurrentRecord().opacity;
    for (const Sample& s : m_samples)
        rings.push_back({PositionOf(s), {s[3], s[4], s[5], opacity}, s[6]});
    if (rings.size() < 2)
        return nullptr;
    return BuildTubeGeometry(rings);
}

// Exports the geometry of the last build with one fixed colour in mesh.colour, whatever colours
// the samples were given. The cast gives null when there is no drawable or it is not an
// osg::Geometry.
std::optional<ExportMesh> ZEPPrimitiveMuscle::GetExportMesh() const {
    ExportMesh mesh;
    mesh.geometry = dynamic_cast<const osg::Geometry*>(GetDrawable());
    mesh.colour = Vec3d(0.5546875, 0.1015625, 0.1171875);
    mesh.opacity = GetCurrentRecord().opacity;
    mesh.position = GetPosition();
    return mesh;
}

} // namespace ZEP
