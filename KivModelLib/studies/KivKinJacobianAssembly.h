#pragma once
// The constraint Jacobians of a mechanical study in compressed rows whose structure is fixed when
// the study is configured, so that the kinematic solvers factorise them sparsely with one
// ordering for the whole run and a time step costs time linear in the number of segments.
//
// Structure: the position rows are the constraints' rows in the study's order, then each
// segment's Euler-parameter normalisation rows; the velocity rows are the constraints' rows.
// A constraint row holds the block of every study segment its measure acts on (7 position or 6
// velocity coordinates per segment, segments ascending); a normalisation row holds its segment's
// 7 position coordinates. Entries of the structure may be zero at a given state.
//
// Where each measure's segment block lands among the values is resolved at configuration, so an
// assembly reads every block straight from the measure into its place: no look-up by segment, no
// intermediate copy, no dimension query. The measures' Jacobians must be current (the study's
// constraint engine has run).

#include <cstddef>
#include <unordered_map>
#include <vector>

class KivKinEq;
class KivKinMeasureBase;
class KivSeg;

class KivKinJacobianAssembly {
public:
    // Resolves the structure and the block places of the constraints over the segments; a
    // segment a constraint acts on that is not among them has no block (as in the dense rows).
    void Configure(const std::vector<KivKinEq*>& constraints, const std::vector<KivSeg*>& segments,
                   const std::unordered_map<const KivSeg*, int>& segmentIndex);

    std::size_t GetPosRowCount() const { return m_posRowStarts.empty() ? 0 : m_posRowStarts.size() - 1; }
    std::size_t GetVelRowCount() const { return m_velRowStarts.empty() ? 0 : m_velRowStarts.size() - 1; }
    const std::vector<int>& GetPosRowStarts() const { return m_posRowStarts; }
    const std::vector<int>& GetPosColumns() const { return m_posColumns; }
    const std::vector<int>& GetVelRowStarts() const { return m_velRowStarts; }
    const std::vector<int>& GetVelColumns() const { return m_velColumns; }

    // The position Jacobian's entries (over the position coordinates: r, then the four Euler
    // parameters of each segment) in the order of the structure; the same numbers as the dense
    // row-major Jacobian has at those places.
    void AssemblePos(double* values) const;
    // The velocity Jacobian's entries (over the velocity coordinates) in the order of the
    // structure.
    void AssembleVel(double* values) const;

private:
    // One segment block of one constraint: its rows start at the given offsets of the values
    // and follow each other at the row strides.
    struct Block {
        const KivKinMeasureBase* measure;
        const KivSeg* segment;
        std::size_t localSegment; // among the measure's own segments
        int rows;
        std::size_t posOffset;
        std::size_t posStride;
        std::size_t velOffset;
        std::size_t velStride;
    };
    // One segment's normalisation rows.
    struct Normalisation {
        const KivSeg* segment;
        int rows;
        std::size_t posOffset;
    };

    std::vector<Block> m_blocks;
    std::vector<Normalisation> m_normalisations;
    std::vector<int> m_posRowStarts, m_posColumns, m_velRowStarts, m_velColumns;
};
