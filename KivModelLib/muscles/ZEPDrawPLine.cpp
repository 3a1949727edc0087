/*
 * Creates the tubes of a polyline or sheet drawing on first show and fills them with points,
 * widths and colours at each geometry rebuild. The two steps are separate: BuildGeometry fixes the
 * number of tubes from the line counts at that moment, and FillLines later writes into whatever
 * tubes exist. In a sheet, tubes and lines are matched by order alone, and one cursor through the
 * drawing's frame points serves first the strings and then the cross-lines.
 */
#include "KivModelLib/muscles/ZEPDrawPLine.h"

#include "KivModelLib/muscles/KivDrawPLine.h"
#include "zep/primitives/ZEPPLine3D.h"
#include "zep/scene/ZEPContainer.h"

#include <cstdint>

namespace ZEP {

namespace {

Vec3d At(const double* point) {
    return {point[0], point[1], point[2]};
}

Vec3d ToVec(const std::array<double, 3>& v) {
    return {v[0], v[1], v[2]};
}

} // namespace

ZEPDrawPLine::ZEPDrawPLine(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawPLine* drawing,
                           bool constructionFlag, bool part)
    : ZEPDrawObject(container, parent, drawing, constructionFlag, part), m_drawing(drawing) {}

ZEPDrawPLine::~ZEPDrawPLine() = default;

bool ZEPDrawPLine::BuildGeometry(bool visible) {
    if (m_drawing == nullptr) {
        SetShownOnce(false);
        return false;
    }
    std::int64_t count = 1;
    if (m_drawing->IsSheet())
        count = m_drawing->GetLineCount(0) + m_drawing->GetLineCount(1);
    for (std::int64_t i = 0; i < count; ++i) {
        auto* tube = new ZEPPLine3D(GetContainer(), this, 0, true);
        AddChild(tube);
        m_lines.push_back(tube);
        tube->SetVisible(visible, CommonView, FilterAll);
    }
    SetShownOnce(true);
    return true;
}

bool ZEPDrawPLine::OnFirstShow() {
    BuildGeometry(GetCurrentRecord().visible);
    SetCurrentView(GetContainer() != nullptr ? GetContainer()->GetCurrentView() : CommonView);
    if (ZEPContainer* container = GetContainer()) {
        // The new tubes hold no points yet, and only an update with rebuildGeometry fills them, so
        // a rebuild is requested here.
        container->SetRebuildGeometry(true);
        container->SetSceneChanged(true);
    }
    AttachPendingChildren();
    return true;
}

void ZEPDrawPLine::FillLines() {
    InvalidateMaterial();
    // All tubes are emptied before any early return, so a tube whose line has gone shows nothing
    // old.
    for (ZEPPLine3D* tube : m_lines)
        tube->ClearPoints();
    if (m_drawing == nullptr || m_lines.empty())
        return;
    if (m_drawing->IsSheet()) {
        FillSheet();
        return;
    }
    const std::vector<const double*>& points = m_drawing->GetPoints();
    for (std::size_t k = 0; k < points.size(); ++k) {
        const auto i = static_cast<std::int64_t>(k);
        m_lines[0]->AppendPoint(At(points[k]), m_drawing->ThicknessAt(i), ToVec(m_drawing->ColourAt(i)));
    }
}

void ZEPDrawPLine::FillSheet() {
    const std::vector<const double*>& points = m_drawing->GetPoints();
    const auto pointCount = static_cast<std::int64_t>(points.size());
    const auto tubeOf = [this](std::int64_t line) -> ZEPPLine3D* {
        return line >= 0 && static_cast<std::size_t>(line) < m_lines.size()
                   ? m_lines[static_cast<std::size_t>(line)]
                   : nullptr;
    };
    const auto valid = [pointCount](std::int64_t start, std::int64_t end) {
        return start >= 0 && start <= end && end < pointCount;
    };
    // Along the strings: the frames of each line are the next frame points; the rows are counted
    // within the line, and the values interpolated by point index between two frames.
    std::int64_t cursor = 0;
    const std::int64_t strings = m_drawing->GetLineCount(0);
    for (std::int64_t line = 0; line < strings; ++line) {
        std::int64_t start = 0, end = 0, frame = 0;
        if (!m_drawing->GetLineStart(start, 0, line) || !m_drawing->GetLineEnd(end, 0, line))
            continue;
        std::vector<std::int64_t> frames;
        // Frame points are expected in ascending order, and the cursor is not reset between lines.
        // It moves on before the tube and range checks below, so a line that fails those checks
        // still uses up its frames; frames before start are dropped.
        while (m_drawing->GetFramePoint(frame, cursor) && frame <= end) {
            if (frame >= start)
                frames.push_back(frame);
            ++cursor;
        }
        ZEPPLine3D* tube = tubeOf(line);
        if (tube == nullptr || !valid(start, end) || frames.empty())
            continue;
        // Each pass adds the points from a up to but not including b, so that a shared frame is
        // not added twice; the last frame follows after the loop. With frames at 0 and 4, point 1
        // has lambda 0.25, and thicknesses 2 and 4 at the two rows give it 2.5.
        for (std::size_t r = 0; r + 1 < frames.size(); ++r) {
            const std::int64_t a = frames[r], b = frames[r + 1];
            const auto row = static_cast<std::int64_t>(r);
            const double t0 = m_drawing->ThicknessAt(row), t1 = m_drawing->ThicknessAt(row + 1);
            const Vec3d c0 = ToVec(m_drawing->ColourAt(row)), c1 = ToVec(m_drawing->ColourAt(row + 1));
            for (std::int64_t j = a; j < b; ++j) {
                const double lambda = static_cast<double>(j - a) / static_cast<double>(b - a);
                tube->AppendPoint(At(points[static_cast<std::size_t>(j)]), t0 + (t1 - t0) * lambda,
                                  c0 + (c1 - c0) * lambda);
            }
        }
        const auto lastRow = static_cast<std::int64_t>(frames.size()) - 1;
        tube->AppendPoint(At(points[static_cast<std::size_t>(frames.back())]),
                          m_drawing->ThicknessAt(lastRow), ToVec(m_drawing->ColourAt(lastRow)));
    }
    // Across the strings: each line is uniform, with the values of its place between the frame
    // rows around it, a quarter as thick as the strings.
    const std::int64_t crossLines = m_drawing->GetLineCount(1);
    std::int64_t a = 0, b = 0, taken = 0;
    for (std::int64_t line = 0; line < crossLines; ++line) {
        std::int64_t start = 0, end = 0;
        if (!m_drawing->GetLineStart(start, 1, line) || !m_drawing->GetLineEnd(end, 1, line))
            continue;
        // A start equal to b means the cross-lines have reached the next frame row. Only a is
        // consumed; b is a look ahead and becomes a the next time. With frame points 20, 26 and
        // 32, a line starting at 23 lies halfway between rows 0 and 1, and one starting at 26
        // moves on to rows 1 and 2.
        if (line == 0 || start == b) {
            std::int64_t next = 0;
            if (m_drawing->GetFramePoint(next, cursor)) {
                a = next;
                ++cursor;
                ++taken;
            }
            b = m_drawing->GetFramePoint(next, cursor) ? next : a;
        }
        ZEPPLine3D* tube = tubeOf(strings + line);
        if (tube == nullptr || !valid(start, end))
            continue;
        // Once no further frame point follows, a and b are equal; lambda 0 then avoids a division
        // by zero and takes the values of row taken - 1.
        const double lambda = b != a ? static_cast<double>(start - a) / static_cast<double>(b - a) : 0.0;
        const double t0 = m_drawing->ThicknessAt(taken - 1), t1 = m_drawing->ThicknessAt(taken);
        const Vec3d c0 = ToVec(m_drawing->ColourAt(taken - 1)), c1 = ToVec(m_drawing->ColourAt(taken));
        const double width = (t0 + (t1 - t0) * lambda) * 0.25;
        const Vec3d colour = c0 + (c1 - c0) * lambda;
        for (std::int64_t j = start; j <= end; ++j)
            tube->AppendPoint(At(points[static_cast<std::size_t>(j)]), width, colour);
    }
}

void ZEPDrawPLine::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (rebuildGeometry)
        FillLines();
    ZEPDrawObject::Update(rebuildGeometry, stateChanged, fullRedraw);
}

} // namespace ZEP
