#include "KivModelLib/studies/KivKinJacobianAssembly.h"

#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "core/Format.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>

namespace {

constexpr unsigned kAll = KivKinJacobianAssembly::kAllColumns;
constexpr unsigned kLinear = KivKinJacobianAssembly::kLinearColumns;
constexpr unsigned kAngular = KivKinJacobianAssembly::kAngularColumns;

// How a measure's class finds its Jacobians, which decides the columns its rows may fill.
enum class JacobianKind { Rotational, OwnWay, FromComponents };

// The kind of `measure`'s C++ class. A model's measures are of a few classes (the assembly asks
// of every row of every frame of every measure, and of the measures each is made of), so the
// kinds of the last few classes met are kept: asking again for one costs no run-time type search.
JacobianKind KindOf(const KivKinMeasureBase& measure) {
    struct Known {
        const std::type_info* type = nullptr;
        JacobianKind kind = JacobianKind::FromComponents;
    };
    constexpr std::size_t kKept = 8;
    thread_local std::array<Known, kKept> known{};
    thread_local std::size_t next = 0;
    const std::type_info* type = &typeid(measure);
    for (const Known& entry : known)
        if (entry.type == type)
            return entry.kind;
    JacobianKind kind = JacobianKind::FromComponents;
    if (dynamic_cast<const KivKinRotational*>(&measure) != nullptr)
        kind = JacobianKind::Rotational;
    else if (dynamic_cast<const KivKinMeasureReal*>(&measure) != nullptr)
        kind = JacobianKind::OwnWay;
    known[next] = Known{type, kind};
    next = (next + 1) % kKept;
    return kind;
}

// entries(row, dest) for each row of a run of `rows` rows: the rows' numbers 6 apart from `row`,
// their places `step` apart from `dest`. Three rows (a joint's translation on one segment) go
// without a loop.
template <class Entries>
[[gnu::always_inline]] inline void ForEachRowOfRun(const double* row, double* dest, std::size_t step,
                                                   std::uint32_t rows, const Entries& entries) {
    if (rows == 3) [[likely]] {
        entries(row, dest);
        entries(row + 6, dest + step);
        entries(row + 12, dest + 2 * step);
        return;
    }
    for (; rows != 0; --rows, row += 6, dest += step)
        entries(row, dest);
}

} // namespace

unsigned KivKinJacobianAssembly::GetFrameColumns(const KivKinMeasureBase& measure, std::size_t frame,
                                                 int row) {
    const std::vector<KivRefFrame*>& frames = measure.GetDepRefFrames();
    if (frame >= frames.size() || row < 0 || row >= measure.GetConfiguredDim())
        return kAll;
    const JacobianKind kind = KindOf(measure);
    if (kind == JacobianKind::Rotational)
        return kAngular;
    // Every other measure computed from frames finds its Jacobians its own way.
    if (kind == JacobianKind::OwnWay)
        return kAll;
    // The others take KivKinMeasureBase::ComputeJacobians: their gathered rows copied, or sums of
    // their components' rows.
    const std::size_t n = measure.m_componentPos.size();
    const bool gathered = measure.m_jacobianTarget == measure.GetJacobians();
    if (gathered && n != static_cast<std::size_t>(measure.GetConfiguredDim()))
        return kAll;
    const KivRefFrame* target = frames[frame];
    KivObjectPtrArray& elements = measure.GetKinMeasureArrMember();
    KivIntArray& indices = measure.GetKinMeasureIndexArrMember();
    // The columns of component b's row of `target`, none when its measure does not read it.
    const auto component = [&](int b) {
        const KivKinMeasureBase* element = KivKinMeasureBase::DynamicCast(elements.GetObjectAt(b));
        const int h = b < indices.Data().GetCount() ? indices.Data()[b] : -1;
        if (element == nullptr || h < 0)
            return kAll;
        const int v = element->GetDepRefFrameIndex(target);
        return v < 0 ? 0u : GetFrameColumns(*element, static_cast<std::size_t>(v), h);
    };
    if (gathered)
        return component(row) & kAll;
    unsigned columns = 0;
    for (std::size_t b = 0; b < n; ++b)
        columns |= component(static_cast<int>(b));
    return columns & kAll;
}

namespace {

// The columns of `row` in the block of a segment of `measure` whose frames are `frames`.
unsigned SegmentColumnsOfFrames(const KivKinMeasureBase& measure, std::span<const std::size_t> frames,
                                int row) {
    unsigned columns = 0;
    for (const std::size_t f : frames) {
        // A row zero at every state has no columns.
        if (!measure.CanFrameRowBeNonZero(f, row))
            continue;
        const unsigned frameColumns = KivKinJacobianAssembly::GetFrameColumns(measure, f, row);
        columns |= (frameColumns & kLinear) | (frameColumns != 0 ? kAngular : 0u);
    }
    return columns;
}

} // namespace

unsigned KivKinJacobianAssembly::GetSegmentColumns(const KivKinMeasureBase& measure, std::size_t i, int row) {
    const std::vector<KivSeg*>& segments = measure.GetSegments();
    if (i >= segments.size())
        return kAll;
    return SegmentColumnsOfFrames(measure, measure.GetFramesOnSegment(i), row);
}

void KivKinJacobianAssembly::Configure(const std::vector<KivKinEq*>& constraints,
                                       const std::vector<KivSeg*>& segments,
                                       const std::unordered_map<const KivSeg*, int>& segmentIndex) {
    m_blocks.clear();
    m_rowPlaces.clear();
    m_normalisations.clear();
    m_placesCount = 0;
    m_posRowStarts.assign(1, 0);
    m_posColumns.clear();
    m_velRowStarts.assign(1, 0);
    m_velColumns.clear();
    // (study segment, the measure's own index of it) per constraint, segments ascending.
    std::vector<std::pair<int, std::size_t>> incident;
    // (row, block, the row's place in the block as the measure keeps it)
    std::vector<std::tuple<int, std::size_t, std::uint32_t>> rowBlocks;
    // The blocks constraint after constraint, each with its study segment, and their row places
    // in row order; laid out for the assemblies at the end.
    std::vector<std::pair<int, Block>> blocks;
    std::vector<RowPlace> rowPlaces;
    // Per block of the constraint: its row count and the place of its next row.
    std::vector<std::size_t> blockRowCount;
    std::vector<std::size_t> nextPlace;
    // Per block of the constraint: the frames of its segment (blockFrames[blockFrameStarts[b]...]),
    // none where the measure does not hold the segment.
    std::vector<std::size_t> blockFrames;
    std::vector<std::size_t> blockFrameStarts;
    for (KivKinEq* constraint : constraints) {
        const int rows = std::max(constraint->GetDim(), 0);
        incident.clear();
        const std::vector<KivSeg*>& own = constraint->GetSegments();
        for (std::size_t local = 0; local < own.size(); ++local)
            if (const auto found = segmentIndex.find(own[local]); found != segmentIndex.end())
                incident.emplace_back(found->second, local);
        std::sort(incident.begin(), incident.end());
        incident.erase(std::unique(incident.begin(), incident.end(),
                                   [](const auto& x, const auto& y) { return x.first == y.first; }),
                       incident.end());
        const std::size_t firstBlock = blocks.size();
        for (const auto& [s, local] : incident)
            blocks.emplace_back(
                s, Block{constraint, segments[static_cast<std::size_t>(s)], local, 0, 0, 0, 0,
                         static_cast<std::uint32_t>(constraint->GetSegmentBlockRowCount(local)), nullptr});
        // The rows each block can hold other than zero (every row of most constraints; of a driver
        // over many joints, those of the joints on its segment), as (row, block) in row order.
        rowBlocks.clear();
        const bool everyRow = !constraint->HasRowsZeroAtEveryState();
        for (std::size_t b = 0; b < incident.size(); ++b) {
            if (everyRow) {
                for (int i = 0; i < rows; ++i)
                    rowBlocks.emplace_back(i, b, static_cast<std::uint32_t>(i));
                continue;
            }
            std::uint32_t place = 0;
            for (const int i : constraint->GetNonZeroSegmentRows(incident[b].second)) {
                if (i < rows)
                    rowBlocks.emplace_back(i, b, place);
                ++place;
            }
        }
        std::sort(rowBlocks.begin(), rowBlocks.end());
        // The row places block after block, each block's rows together, ascending.
        blockRowCount.assign(incident.size(), 0);
        for (const auto& [i, b, place] : rowBlocks)
            ++blockRowCount[b];
        nextPlace.assign(incident.size(), 0);
        for (std::size_t b = 0; b < incident.size(); ++b) {
            nextPlace[b] = rowPlaces.size();
            blocks[firstBlock + b].second.firstRow = static_cast<std::uint32_t>(rowPlaces.size());
            blocks[firstBlock + b].second.placedRows = static_cast<std::uint32_t>(blockRowCount[b]);
            rowPlaces.resize(rowPlaces.size() + blockRowCount[b]);
        }
        blockFrames.clear();
        blockFrameStarts.assign(1, 0);
        for (const auto& [s, local] : incident) {
            if (local < own.size()) {
                const std::vector<std::size_t> frames = constraint->GetFramesOnSegment(local);
                blockFrames.insert(blockFrames.end(), frames.begin(), frames.end());
            }
            blockFrameStarts.push_back(blockFrames.size());
        }
        std::size_t next = 0;
        for (int i = 0; i < rows; ++i) {
            for (; next < rowBlocks.size() && std::get<0>(rowBlocks[next]) == i; ++next) {
                const std::size_t b = std::get<1>(rowBlocks[next]);
                const int s = incident[b].first;
                const std::span<const std::size_t> frames(blockFrames.data() + blockFrameStarts[b],
                                                          blockFrames.data() + blockFrameStarts[b + 1]);
                const unsigned columns =
                    (incident[b].second < own.size() ? SegmentColumnsOfFrames(*constraint, frames, i)
                                                     : kAll) &
                    kAll;
                rowPlaces[nextPlace[b]++] = {static_cast<std::uint32_t>(m_posColumns.size()),
                                             static_cast<std::uint32_t>(m_velColumns.size()), columns,
                                             6 * std::get<2>(rowBlocks[next])};
                for (int c = 0; c < 3; ++c)
                    if ((columns & (1u << c)) != 0)
                        m_posColumns.push_back(7 * s + c);
                if ((columns & kAngular) != 0)
                    for (int c = 3; c < 7; ++c)
                        m_posColumns.push_back(7 * s + c);
                for (int c = 0; c < 6; ++c)
                    if ((columns & (1u << c)) != 0)
                        m_velColumns.push_back(6 * s + c);
            }
            m_posRowStarts.push_back(static_cast<int>(m_posColumns.size()));
            m_velRowStarts.push_back(static_cast<int>(m_velColumns.size()));
        }
    }
    LayOutBlocks(blocks, rowPlaces);
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const int rows = std::max(segments[s]->GetImplicitCount(), 0);
        m_normalisations.push_back({segments[s], rows, static_cast<std::size_t>(m_posRowStarts.back())});
        // One normalisation row reads the Euler parameters alone.
        const int first = rows == 1 ? 3 : 0;
        for (int i = 0; i < rows; ++i) {
            for (int c = first; c < 7; ++c)
                m_posColumns.push_back(static_cast<int>(7 * s) + c);
            m_posRowStarts.push_back(static_cast<int>(m_posColumns.size()));
        }
    }
    // The structure stands until the next configuration: a long chain's lists give back the room
    // their growth left over.
    m_blocks.shrink_to_fit();
    m_rowPlaces.shrink_to_fit();
    m_normalisations.shrink_to_fit();
    m_posRowStarts.shrink_to_fit();
    m_posColumns.shrink_to_fit();
    m_velRowStarts.shrink_to_fit();
    m_velColumns.shrink_to_fit();
}

void KivKinJacobianAssembly::LayOutBlocks(std::vector<std::pair<int, Block>>& blocks,
                                          const std::vector<RowPlace>& rowPlaces) {
    // Segment after segment, the constraints' order kept on each.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    m_blocks.reserve(blocks.size());
    m_rowPlaces.reserve(rowPlaces.size());
    for (auto& [s, block] : blocks) {
        const RowPlace* const first = rowPlaces.data() + block.firstRow;
        const RowPlace* const end = first + block.placedRows;
        block.firstRow = static_cast<std::uint32_t>(m_rowPlaces.size());
        for (const RowPlace* place = first; place != end; ++place)
            if (place->columns == kAll)
                m_rowPlaces.push_back(*place);
        block.allRows = static_cast<std::uint32_t>(m_rowPlaces.size()) - block.firstRow;
        for (const RowPlace* place = first; place != end; ++place)
            if (place->columns == kAngular)
                m_rowPlaces.push_back(*place);
        block.angularRows = static_cast<std::uint32_t>(m_rowPlaces.size()) - block.firstRow - block.allRows;
        for (const RowPlace* place = first; place != end; ++place)
            if (place->columns != kAll && place->columns != kAngular)
                m_rowPlaces.push_back(*place);
        m_blocks.push_back(block);
    }
}

inline void KivKinJacobianAssembly::KeepBlockPlaces() const {
    if (m_placesCount != KivKinMeasureBase::GetSegmentBlockPlacesCount()) [[unlikely]]
        LookUpBlockPlaces();
}

void KivKinJacobianAssembly::RowLists::Clear() {
    from.clear();
    posTo.clear();
    velTo.clear();
}

void KivKinJacobianAssembly::RowLists::Reserve(std::size_t rows) {
    from.reserve(rows);
    posTo.reserve(rows);
    velTo.reserve(rows);
}

void KivKinJacobianAssembly::RowLists::Add(const double* numbers, std::uint32_t posOffset,
                                           std::uint32_t velOffset) {
    from.push_back(numbers);
    posTo.push_back(posOffset);
    velTo.push_back(velOffset);
}

void KivKinJacobianAssembly::RowRuns::Clear() {
    from.clear();
    rows.clear();
    pos.clear();
    vel.clear();
    sealed = true;
}

void KivKinJacobianAssembly::RowRuns::Reserve(std::size_t count) {
    from.reserve(count);
    rows.reserve(count);
    pos.reserve(count);
    vel.reserve(count);
}

void KivKinJacobianAssembly::RowRuns::Add(const double* numbers, std::uint32_t posOffset,
                                          std::uint32_t velOffset) {
    if (!sealed) {
        const std::size_t last = from.size() - 1;
        const std::uint32_t count = rows[last];
        // A run's places ascend; a run of one row takes the second row's distance as its step.
        const bool follows = numbers == from[last] + 6 * std::size_t{count} && posOffset > pos[last].to &&
                             velOffset > vel[last].to;
        if (follows && count == 1) {
            pos[last].step = posOffset - pos[last].to;
            vel[last].step = velOffset - vel[last].to;
            rows[last] = 2;
            return;
        }
        if (follows && posOffset - pos[last].to == count * pos[last].step &&
            velOffset - vel[last].to == count * vel[last].step) {
            rows[last] = count + 1;
            return;
        }
    }
    sealed = false;
    from.push_back(numbers);
    rows.push_back(1);
    pos.push_back({posOffset, 0});
    vel.push_back({velOffset, 0});
}

void KivKinJacobianAssembly::LookUpBlockPlaces() const {
    // The look-up may make a measure's blocks (the first after its configuration), which moves the
    // count: it is taken after.
    std::size_t allRows = 0, angularRows = 0;
    for (const Block& block : m_blocks) {
        allRows += block.allRows;
        angularRows += block.angularRows;
    }
    m_allRows.Clear();
    m_angularRows.Clear();
    m_otherRows.clear();
    m_segmentRows.clear();
    m_allRows.Reserve(allRows);
    m_angularRows.Reserve(angularRows);
    m_otherRows.reserve(m_rowPlaces.size() - allRows - angularRows);
    const RowPlace* place = m_rowPlaces.data();
    // The rows of one block into the lists, its numbers looked up where its measure keeps them.
    const auto addBlock = [this, &place](const Block& block) {
        block.numbers = block.measure->GetSegmentJacobianBlock(block.localSegment);
        const RowPlace* const allEnd = place + block.allRows;
        const RowPlace* const angularEnd = allEnd + block.angularRows;
        const RowPlace* const end = place + block.placedRows;
        for (; place != allEnd; ++place)
            m_allRows.Add(block.numbers + place->source, place->posOffset, place->velOffset);
        for (; place != angularEnd; ++place)
            m_angularRows.Add(block.numbers + place->source, place->posOffset, place->velOffset);
        for (; place != end; ++place)
            m_otherRows.push_back(
                {block.numbers + place->source, place->posOffset, place->velOffset, place->columns});
    };
    const auto endRows = [this](SegmentRows rows) {
        m_allRows.Seal();
        rows.allEnd = static_cast<std::uint32_t>(m_allRows.Size());
        rows.angularEnd = static_cast<std::uint32_t>(m_angularRows.Size());
        rows.otherEnd = static_cast<std::uint32_t>(m_otherRows.size());
        m_segmentRows.push_back(rows);
    };
    // Segment after segment as the normalisations stand (the blocks stand in the same order): each
    // segment's blocks, then its normalisation rows, which read the same Euler parameters.
    const Block* block = m_blocks.data();
    const Block* const blocksEnd = block + m_blocks.size();
    for (const Normalisation& normalisation : m_normalisations) {
        const bool blocks = block != blocksEnd && block->segment == normalisation.segment;
        if (!blocks && normalisation.rows <= 0)
            continue;
        for (; block != blocksEnd && block->segment == normalisation.segment; ++block)
            addBlock(*block);
        endRows({normalisation.segment, 0, 0, 0, static_cast<std::uint32_t>(normalisation.posOffset),
                 normalisation.rows});
    }
    // (Blocks of a segment without a normalisation, which the configuration does not make.)
    for (; block != blocksEnd; ++block) {
        addBlock(*block);
        endRows({block->segment, 0, 0, 0, 0, 0});
    }
    m_placesCount = KivKinMeasureBase::GetSegmentBlockPlacesCount();
}

void KivKinJacobianAssembly::CheckLeftOut(const Block& block, int row, const double* jacobian,
                                          unsigned columns) {
    for (int c = 0; c < 6; ++c)
        if ((columns & (1u << c)) == 0 && std::abs(jacobian[c]) > 0.0)
            FatalObjectError(
                block.measure,
                FormatString("The measure's Jacobian holds %g in column %d of row %d for segment "
                             "'%s', which its kind makes always zero; the study's sparse "
                             "Jacobians leave that column out.",
                             jacobian[c], c, row, KivObject::GetCompleteName(block.segment).c_str()));
}

void KivKinJacobianAssembly::CheckBlock(const Block& block, const double* jacobian) const {
    // The rows the block keeps, those placed with their columns, the others with none; the rows it
    // leaves out are zero at every state.
    std::vector<unsigned> columns(block.keptRows, 0u);
    const RowPlace* const places = m_rowPlaces.data() + block.firstRow;
    for (const RowPlace* place = places; place != places + block.placedRows; ++place)
        if (place->source / 6 < block.keptRows)
            columns[place->source / 6] = place->columns;
    const std::vector<int> rows = block.measure->GetNonZeroSegmentRows(block.localSegment);
    for (std::size_t q = 0; q < block.keptRows; ++q, jacobian += 6) {
        const int row = q < rows.size() ? rows[q] : static_cast<int>(q);
        CheckLeftOut(block, row, jacobian, columns[q]);
    }
}

void KivKinJacobianAssembly::AssemblePos(double* values) const {
    const bool check = s_structureCheck;
    KeepBlockPlaces();
    // The angular velocity in the segment's axes is 2·G·ė of the Euler parameters e. The factor
    // 2 is taken into G: a power of two changes no digit of a product or a sum.
    // G by pairs of its columns, made in registers (not read back from memory as pairs of numbers
    // just written one by one) once for the blocks of a segment: g01[r] holds G's row r in
    // columns 0 and 1, g23[r] in columns 2 and 3. Each row's four Euler-parameter entries are
    // taken two at a time in the lanes of a vector, each lane's operations those of the plain sum
    // in its order (and so its number), the row's angular entries read once before the entries
    // are written.
    __m128d g01[3] = {};
    __m128d g23[3] = {};
    const auto eulerEntries = [&g01, &g23](const double* row, double* dest) {
        const __m128d w[3] = {_mm_set1_pd(row[3]), _mm_set1_pd(row[4]), _mm_set1_pd(row[5])};
        const __m128d first = _mm_add_pd(_mm_add_pd(_mm_mul_pd(w[0], g01[0]), _mm_mul_pd(w[1], g01[1])),
                                         _mm_mul_pd(w[2], g01[2]));
        const __m128d second = _mm_add_pd(_mm_add_pd(_mm_mul_pd(w[0], g23[0]), _mm_mul_pd(w[1], g23[1])),
                                          _mm_mul_pd(w[2], g23[2]));
        _mm_storeu_pd(dest, first);
        _mm_storeu_pd(dest + 2, second);
    };
    if (check)
        for (const Block& block : m_blocks)
            CheckBlock(block, block.numbers);
    const double* const* const allFrom = m_allRows.from.data();
    const std::uint32_t* const allRows = m_allRows.rows.data();
    const RunPlace* const allTo = m_allRows.pos.data();
    const double* const* const angularFrom = m_angularRows.from.data();
    const std::uint32_t* const angularTo = m_angularRows.posTo.data();
    std::size_t all = 0, angular = 0;
    const RowCopy* other = m_otherRows.data();
    const __m128d lowSign = _mm_set_pd(0.0, -0.0);
    const __m128d highSign = _mm_set_pd(-0.0, 0.0);
    const __m128d bothSigns = _mm_set1_pd(-0.0);
    for (const SegmentRows& rows : m_segmentRows) {
        // From the doubled pairs (2·e0, 2·e1) and (2·e2, 2·e3), each entry's sign set by flipping
        // its sign bit (as negation does): g01[0] = (-2·e1, 2·e0), g01[1] = (-2·e2, -2·e3),
        // g01[2] = (-2·e3, 2·e2), g23[0] = (2·e3, -2·e2), g23[1] = (2·e0, 2·e1), g23[2] = g01[0].
        const double* e = rows.segment->GetPosCoordinateValues() + 3;
        const __m128d e01 = _mm_loadu_pd(e);
        const __m128d e23 = _mm_loadu_pd(e + 2);
        const __m128d d01 = _mm_add_pd(e01, e01);
        const __m128d d23 = _mm_add_pd(e23, e23);
        const __m128d d10 = _mm_shuffle_pd(d01, d01, 1);
        const __m128d d32 = _mm_shuffle_pd(d23, d23, 1);
        g01[0] = _mm_xor_pd(d10, lowSign);
        g01[1] = _mm_xor_pd(d23, bothSigns);
        g01[2] = _mm_xor_pd(d32, lowSign);
        g23[0] = _mm_xor_pd(d32, highSign);
        g23[1] = d01;
        g23[2] = g01[0];
        // The ends read once: the vector stores below may alias anything to the compiler.
        const std::size_t allEnd = rows.allEnd;
        const std::size_t angularEnd = rows.angularEnd;
        const auto allEntries = [&eulerEntries](const double* row, double* dest) {
            _mm_storeu_pd(dest, _mm_loadu_pd(row));
            dest[2] = row[2];
            eulerEntries(row, dest + 3);
        };
        for (; all != allEnd; ++all)
            ForEachRowOfRun(allFrom[all], values + allTo[all].to, allTo[all].step, allRows[all], allEntries);
#pragma GCC unroll 2
        for (; angular != angularEnd; ++angular)
            eulerEntries(angularFrom[angular], values + angularTo[angular]);
        for (const RowCopy* const end = m_otherRows.data() + rows.otherEnd; other != end; ++other) {
            const double* row = other->from;
            const unsigned columns = other->columns;
            double* dest = values + other->posTo;
            for (int c = 0; c < 3; ++c)
                if ((columns & (1u << c)) != 0)
                    *dest++ = row[c];
            if ((columns & kAngular) != 0)
                eulerEntries(row, dest);
        }
        // The segment's normalisation rows.
        const int normalisationRows = rows.normalisationRows;
        if (normalisationRows <= 0)
            continue;
        double* dest = values + rows.normalisationOffset;
        if (normalisationRows == 1) {
            // The structure holds the row's Euler-parameter entries, its coordinates 3 to 6 (the
            // row's others are not read).
            double row[7];
            rows.segment->GetImplicitConstraintJacobian(row, 7);
            for (int c = 0; c < 4; ++c)
                dest[c] = row[3 + c];
            continue;
        }
        std::fill(dest, dest + 7 * normalisationRows, 0.0);
        rows.segment->GetImplicitConstraintJacobian(dest, 7);
    }
}

void KivKinJacobianAssembly::AssembleVel(double* values) const {
    KeepBlockPlaces();
    if (s_structureCheck)
        for (const Block& block : m_blocks)
            CheckBlock(block, block.numbers);
    // Rows copied in place, two numbers at a time: a library copy per row costs more than the
    // row.
    const std::size_t allRuns = m_allRows.Size();
    const double* const* const allFrom = m_allRows.from.data();
    const std::uint32_t* const allRows = m_allRows.rows.data();
    const RunPlace* const allTo = m_allRows.vel.data();
    const auto allEntries = [](const double* row, double* dest) {
        _mm_storeu_pd(dest, _mm_loadu_pd(row));
        _mm_storeu_pd(dest + 2, _mm_loadu_pd(row + 2));
        _mm_storeu_pd(dest + 4, _mm_loadu_pd(row + 4));
    };
    for (std::size_t k = 0; k < allRuns; ++k)
        ForEachRowOfRun(allFrom[k], values + allTo[k].to, allTo[k].step, allRows[k], allEntries);
    const std::size_t angularRows = m_angularRows.Size();
    const double* const* const angularFrom = m_angularRows.from.data();
    const std::uint32_t* const angularTo = m_angularRows.velTo.data();
#pragma GCC unroll 2
    for (std::size_t k = 0; k < angularRows; ++k) {
        const double* row = angularFrom[k] + 3;
        double* dest = values + angularTo[k];
        _mm_storeu_pd(dest, _mm_loadu_pd(row));
        dest[2] = row[2];
    }
    for (const RowCopy& copy : m_otherRows) {
        const double* row = copy.from;
        const unsigned columns = copy.columns;
        double* dest = values + copy.velTo;
        for (int c = 0; c < 6; ++c)
            if ((columns & (1u << c)) != 0)
                *dest++ = row[c];
    }
}
