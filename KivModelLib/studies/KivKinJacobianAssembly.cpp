#include "KivModelLib/studies/KivKinJacobianAssembly.h"

#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivSeg.h"

#include <algorithm>
#include <utility>

void KivKinJacobianAssembly::Configure(const std::vector<KivKinEq*>& constraints,
                                       const std::vector<KivSeg*>& segments,
                                       const std::unordered_map<const KivSeg*, int>& segmentIndex) {
    m_blocks.clear();
    m_normalisations.clear();
    m_posRowStarts.assign(1, 0);
    m_posColumns.clear();
    m_velRowStarts.assign(1, 0);
    m_velColumns.clear();
    // (study segment, the measure's own index of it) per constraint, segments ascending.
    std::vector<std::pair<int, std::size_t>> incident;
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
        const std::size_t posWidth = 7 * incident.size();
        const std::size_t velWidth = 6 * incident.size();
        const auto posStart = static_cast<std::size_t>(m_posRowStarts.back());
        const auto velStart = static_cast<std::size_t>(m_velRowStarts.back());
        for (std::size_t b = 0; b < incident.size(); ++b)
            m_blocks.push_back({constraint, segments[static_cast<std::size_t>(incident[b].first)],
                                incident[b].second, rows, posStart + 7 * b, posWidth, velStart + 6 * b,
                                velWidth});
        for (int i = 0; i < rows; ++i) {
            for (const auto& [s, local] : incident) {
                for (int c = 0; c < 7; ++c)
                    m_posColumns.push_back(7 * s + c);
                for (int c = 0; c < 6; ++c)
                    m_velColumns.push_back(6 * s + c);
            }
            m_posRowStarts.push_back(static_cast<int>(m_posColumns.size()));
            m_velRowStarts.push_back(static_cast<int>(m_velColumns.size()));
        }
    }
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const int rows = std::max(segments[s]->GetImplicitCount(), 0);
        m_normalisations.push_back({segments[s], rows, static_cast<std::size_t>(m_posRowStarts.back())});
        for (int i = 0; i < rows; ++i) {
            for (int c = 0; c < 7; ++c)
                m_posColumns.push_back(static_cast<int>(7 * s) + c);
            m_posRowStarts.push_back(static_cast<int>(m_posColumns.size()));
        }
    }
}

void KivKinJacobianAssembly::AssemblePos(double* values) const {
    for (const Block& block : m_blocks) {
        const double* jacobian = block.measure->GetSegmentJacobianBlock(block.localSegment);
        double coordinates[7];
        block.segment->GetPosCoordinates(coordinates);
        const double* e = coordinates + 3;
        // The angular velocity in the segment's axes is 2·G·ė of the Euler parameters e.
        const double g[3][4] = {
            {-e[1], e[0], e[3], -e[2]}, {-e[2], -e[3], e[0], e[1]}, {-e[3], e[2], -e[1], e[0]}};
        double* dest = values + block.posOffset;
        for (int i = 0; i < block.rows; ++i, jacobian += 6, dest += block.posStride) {
            for (int c = 0; c < 3; ++c)
                dest[c] = jacobian[c];
            for (int m = 0; m < 4; ++m)
                dest[3 + m] = 2.0 * (jacobian[3] * g[0][m] + jacobian[4] * g[1][m] + jacobian[5] * g[2][m]);
        }
    }
    for (const Normalisation& normalisation : m_normalisations) {
        double* dest = values + normalisation.posOffset;
        std::fill(dest, dest + 7 * normalisation.rows, 0.0);
        if (normalisation.rows > 0)
            normalisation.segment->GetImplicitConstraintJacobian(dest, 7);
    }
}

void KivKinJacobianAssembly::AssembleVel(double* values) const {
    for (const Block& block : m_blocks) {
        const double* jacobian = block.measure->GetSegmentJacobianBlock(block.localSegment);
        double* dest = values + block.velOffset;
        // Rows of six, copied in place: a library copy per row costs more than the row.
        for (int i = 0; i < block.rows; ++i, jacobian += 6, dest += block.velStride)
            for (int c = 0; c < 6; ++c)
                dest[c] = jacobian[c];
    }
}
