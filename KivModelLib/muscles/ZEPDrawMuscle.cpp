/*
 * Turns a muscle's path into points for its tube and answers the tube's requests for the muscle's
 * values and colours. The constructor walks the path once and keeps raw pointers to position
 * arrays this object does not own; each geometry rebuild reads through them, so the tube follows
 * the motion without a new walk. Those arrays must therefore stay in place as long as the object
 * is used. Missing pieces lead to an empty path or default values, not to an error.
 */
#include "KivModelLib/muscles/ZEPDrawMuscle.h"

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/muscles/KivDrawMuscle.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/KivMuscleSheet.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"
#include "KivModelLib/wrapping/KivKinSPSheet.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"

namespace ZEP {

namespace {

// Gives 0.0 both for a name the muscle lacks and for a value without entries, so a caller cannot
// tell these from a true zero.
double Scalar(const KivMuscle& muscle, const char* name) {
    const KivVar* value = muscle.GetScalar(name);
    return value != nullptr && value->Data().GetCount() > 0 ? value->Data()[0] : 0.0;
}

} // namespace

ZEPDrawMuscle::ZEPDrawMuscle(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawMuscle* drawing,
                             bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing) {
    CollectPath();
}

ZEPDrawMuscle::~ZEPDrawMuscle() = default;

void ZEPDrawMuscle::CollectPath() {
    if (m_drawing == nullptr)
        return;
    m_muscle = dynamic_cast<KivMuscle*>(m_drawing->GetOwner());
    if (m_muscle == nullptr)
        return;
    KivKinMeasure* path = m_muscle->GetKinMeasure(0);
    if (path == nullptr)
        return;
    const auto addFrame = [this](KivRefFrame* frame) {
        if (frame != nullptr && frame->GetPosition() != nullptr)
            m_path.push_back(frame->GetPosition());
    };
    if (auto* sheet = dynamic_cast<KivKinSPSheet*>(path)) {
        auto* onSheet = dynamic_cast<KivMuscleSheet*>(m_muscle);
        if (onSheet == nullptr)
            return;
        // Nodes and frames of a sheet are numbered row by row across the strings, so a string's
        // entries lie `columns` apart, beginning at its own index. With 4 strings and string 1,
        // its nodes in a segment are 1, 5, 9 and so on, and its start frame in segment 1 is 1 * 4
        // + 1 = 5.
        const int string = onSheet->GetSheetIndexMember().Data()[0];
        const int columns = sheet->GetStringCount();
        const int segments = sheet->GetSheetSegmentCount();
        if (string < 0 || string >= columns || segments <= 0)
            return;
        for (int k = 0; k < segments; ++k) {
            addFrame(sheet->GetStringStartFrame(k * columns + string));
            for (int i = string; i < sheet->GetNodeCount(k); i += columns)
                if (const double* point = sheet->GetNodePos(k, i))
                    m_path.push_back(point);
        }
        addFrame(sheet->GetStringEndFrame((segments - 1) * columns + string));
        return;
    }
    const auto* line = dynamic_cast<const KivKinSPLine*>(path);
    const KivObjectPtrArray& frames = path->GetRefFramesMember();
    // Each frame goes in before the nodes that share its index. A measure that is not a
    // shortest-path line gives its frames alone.
    for (int i = 0; i < frames.Data().GetCount(); ++i) {
        addFrame(AsRefFrame(frames.GetObjectAt(i)));
        if (line != nullptr)
            for (int j = 0; j < line->GetNodeCount(i); ++j)
                if (const double* point = line->GetNodePos(i, j))
                    m_path.push_back(point);
    }
}

ZEPPrimitiveMuscle* ZEPDrawMuscle::GetTube() const {
    return dynamic_cast<ZEPPrimitiveMuscle*>(GetPrimitive());
}

void ZEPDrawMuscle::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry) {
        if (ZEPPrimitiveMuscle* tube = GetTube()) {
            // Cleared first because points are appended; the tube would otherwise keep the old
            // path in front of the new one.
            tube->ClearPoints();
            for (const double* point : m_path)
                tube->AppendPoint(Vec3d(point[0], point[1], point[2]), 1.0, Vec3d(-1.0, -1.0, -1.0));
        }
    }
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

bool ZEPDrawMuscle::MatchesFilter(int filter) const {
    return filter == FilterMuscles || ZEPDrawObject::MatchesFilter(filter);
}

MuscleDrawValues ZEPDrawMuscle::GetMuscleDrawValues() const {
    MuscleDrawValues values;
    if (m_drawing != nullptr) {
        values.maxStress = m_drawing->GetMaxStress().Data()[0];
        values.drawScaleOn = m_drawing->GetDrawScaleOnOff().IsOn();
    }
    // Without a muscle only the drawing's own values are filled and the rest keep the defaults of
    // MuscleDrawValues, as f0 and lf0 do for a muscle without a model.
    if (m_muscle == nullptr)
        return values;
    values.activity = Scalar(*m_muscle, "Activity");
    values.strength = Scalar(*m_muscle, "Strength");
    values.tendonForce = Scalar(*m_muscle, "Ft");
    values.tendonLength = Scalar(*m_muscle, "Lt");
    values.muscleLength = Scalar(*m_muscle, "Lm");
    if (const KivMuscleModel* model = m_muscle->GetModel()) {
        values.f0 = model->GetF0();
        values.lf0 = model->GetLf0();
    }
    return values;
}

Vec3d ZEPDrawMuscle::GetDrawScaleColour(double x) const {
    double rgb[3] = {0.0, 0.0, 0.0};
    if (m_drawing != nullptr)
        m_drawing->GetDrawScale().GetRGB(x, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

} // namespace ZEP
