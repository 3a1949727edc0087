#pragma once
// The constraint Jacobians of a mechanical study in compressed rows whose structure is fixed when
// the study is configured, so that the kinematic solvers factorise them sparsely with one
// ordering for the whole run and a time step costs time linear in the number of segments.
//
// Structure: the position rows are the constraints' rows in the study's order, then each
// segment's Euler-parameter normalisation rows; the velocity rows are the constraints' rows.
// A constraint row holds, of every study segment its measure acts on (segments ascending), the
// columns the measure's kind lets be other than zero (GetSegmentColumns):
// those of the six velocity coordinates, and of the seven position coordinates the linear ones
// with the four Euler parameters when an angular one is there. A normalisation row holds its
// segment's Euler parameters (all 7 position coordinates when the segment has several such rows).
// Entries of the structure may be zero at a given state; those left out are zero at every state.
//
// Where each measure's segment block lands among the values is resolved at configuration, so an
// assembly reads every block straight from the measure into its place: no look-up by segment, no
// intermediate copy, no dimension query. Where each block lies in its measure's storage is looked
// up at the first assembly and kept until some measure's blocks move
// (KivKinMeasureBase::GetSegmentBlockPlacesCount), so that a step's assemblies do not visit the
// measures at all. The measures' Jacobians must be current (the study's constraint engine has run).

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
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

    // Which columns of a measure's Jacobian row can hold a number other than zero at any state,
    // as bits (bit c for column c of the six): decided by the measure's kind and configuration,
    // never by its current values, so that the structure leaves the other columns out for the
    // whole run. A kind that cannot tell has all six.
    // - Row `row` of the Jacobian of frame `frame` of the measure's GetDepRefFrames(): an
    //   orientation (KivKinRotational) reads the frames' angular velocities alone; a measure that
    //   gathers its rows (its Jacobian target is its own storage) has the gathered rows' columns,
    //   one that takes the chain rule through its velocity the columns of any of its components;
    //   every other measure computed from frames all six.
    static unsigned GetFrameColumns(const KivKinMeasureBase& measure, std::size_t frame, int row);
    // - Row `row` of the measure's i-th segment block (GetSegmentJacobianBlock), from its frames on
    //   that segment: a frame's linear columns reach the segment's linear ones and, through the
    //   frame's arm and the segment's axes, all its angular ones.
    static unsigned GetSegmentColumns(const KivKinMeasureBase& measure, std::size_t i, int row);
    static constexpr unsigned kAllColumns = 0x3F;
    static constexpr unsigned kLinearColumns = 0x07;
    static constexpr unsigned kAngularColumns = 0x38;

    // Whether the assemblies check that every number of a measure's segment block that the
    // structure leaves out is zero, and stop with a fatal error on the measure when one is not (a
    // kind that states its columns wrongly); on by default in debug builds.
    static void SetStructureCheck(bool on) { s_structureCheck = on; }
    static bool IsStructureCheckOn() { return s_structureCheck; }

private:
    // One segment block of one constraint: the rows it can hold other than zero (every row of
    // most constraints) land at m_rowPlaces[firstRow] to m_rowPlaces[firstRow + placedRows - 1]:
    // first the rows of all six columns, then those of the angular ones alone, then the others,
    // each kind ascending, so that an assembly copies each kind in a loop of its own. Its other
    // rows are zero at every state and hold no entries. The blocks stand segment after segment
    // (ascending; constraints in the study's order on each), so that a segment's Euler
    // parameters are read once for all its blocks, and their row places follow one another in
    // the same order, so that the look-up of the blocks' places walks them once from the first
    // into the lists the assemblies copy from (RowRuns, RowLists, RowCopy, SegmentRows).
    struct Block {
        const KivKinMeasureBase* measure;
        const KivSeg* segment;
        std::size_t localSegment; // among the measure's own segments
        std::uint32_t firstRow;
        std::uint32_t placedRows;
        std::uint32_t allRows;     // of all six columns, from firstRow on
        std::uint32_t angularRows; // of the angular columns alone, after those
        std::uint32_t keptRows;    // the rows the measure's block holds (GetSegmentBlockRowCount)
        // Where the measure's block lies (GetSegmentJacobianBlock) while m_placesCount stands.
        mutable const double* numbers;
    };
    // Where one row of a block lands among the values, which of its six columns it holds, and
    // where its numbers start in the block as the measure keeps it (6 · the row's place there).
    // (Offsets of 32 bits, as the structure's own indices.)
    struct RowPlace {
        std::uint32_t posOffset;
        std::uint32_t velOffset;
        std::uint32_t columns;
        std::uint32_t source;
    };
    // One placed row as the look-up of the blocks' places found it: where its numbers start in the
    // measure's block, where they land among the position and the velocity values, and which of
    // the six columns it holds.
    struct RowCopy {
        const double* from;
        std::uint32_t posTo;
        std::uint32_t velTo;
        std::uint32_t columns;
    };
    // The placed rows of the angular columns alone as the look-up of the blocks' places found
    // them, in parallel lists: where a row's numbers start in its measure's block, and
    // where they land among the position and among the velocity values. Each assembly reads the
    // rows' numbers and its own places alone, 12 bytes a row where a record of both places and the
    // columns takes 24: a long chain's lists, which the rest of a step pushes out of the cache, cost
    // it half the lines.
    struct RowLists {
        std::vector<const double*> from;
        std::vector<std::uint32_t> posTo, velTo;
        void Clear();
        void Reserve(std::size_t rows);
        void Add(const double* numbers, std::uint32_t posOffset, std::uint32_t velOffset);
        std::size_t Size() const { return from.size(); }
    };
    // The placed rows of all six columns in runs: rows whose numbers follow one another 6 apart and
    // whose places among the position values, and among the velocity values, lie a fixed step apart
    // (a block's rows), in parallel lists: where a run's first row's numbers start, how many rows it
    // holds, and where its first row lands and the step between its rows among the position and
    // among the velocity values. An assembly reads 20 bytes a run of a block's rows (most often
    // three) where the lists of rows take 12 a row, and copies the rows without a look-up each.
    struct RunPlace {
        std::uint32_t to;
        std::uint32_t step;
    };
    struct RowRuns {
        std::vector<const double*> from;
        std::vector<std::uint32_t> rows;
        std::vector<RunPlace> pos, vel;
        void Clear();
        void Reserve(std::size_t count);
        // Adds a row to the last run where it continues it and the run is open, else starts a run.
        void Add(const double* numbers, std::uint32_t posOffset, std::uint32_t velOffset);
        // The next row starts a run (a segment's rows end).
        void Seal() { sealed = true; }
        std::size_t Size() const { return from.size(); }
        bool sealed = true;
    };
    // The rows of one segment's blocks in the lists of rows: up to these ends, from the ends of the
    // segment before; and where its normalisation rows land among the position values, and how many
    // they are.
    struct SegmentRows {
        const KivSeg* segment;
        std::uint32_t allEnd;
        std::uint32_t angularEnd;
        std::uint32_t otherEnd;
        std::uint32_t normalisationOffset;
        int normalisationRows;
    };
    // One segment's normalisation rows.
    struct Normalisation {
        const KivSeg* segment;
        int rows;
        std::size_t posOffset;
    };

    // Looks every block's numbers up where its measure keeps them now, and makes the lists of its
    // rows (m_allRows...), when the measures' blocks have moved since the last look-up.
    void KeepBlockPlaces() const;
    void LookUpBlockPlaces() const;
    // Stops with a fatal error when a number of the block's row outside `columns` is not zero.
    static void CheckLeftOut(const Block& block, int row, const double* jacobian, unsigned columns);
    // CheckLeftOut on every row of the block: a row without a place has no columns.
    void CheckBlock(const Block& block, const double* jacobian) const;
    // Takes the blocks (each with its study segment) and their row places as the configuration
    // made them, constraint after constraint and each block's rows ascending, into m_blocks and
    // m_rowPlaces in the assemblies' order (see Block).
    void LayOutBlocks(std::vector<std::pair<int, Block>>& blocks, const std::vector<RowPlace>& rowPlaces);

    static inline bool s_structureCheck =
#ifdef NDEBUG
        false;
#else
        true;
#endif

    std::vector<Block> m_blocks;
    std::vector<RowPlace> m_rowPlaces;
    std::vector<Normalisation> m_normalisations;
    // The count of the measures' block moves when the blocks' places were looked up (0: never).
    mutable std::uint64_t m_placesCount = 0;
    // The placed rows as that look-up found them, the blocks' order kept in each list: the runs of
    // those of all six columns, those of the angular ones alone, the others (which name their
    // columns); and where each segment's runs and rows end in them, with the segment's
    // normalisation rows. The assemblies walk these alone, not block by block.
    mutable RowRuns m_allRows;
    mutable RowLists m_angularRows;
    mutable std::vector<RowCopy> m_otherRows;
    mutable std::vector<SegmentRows> m_segmentRows;
    std::vector<int> m_posRowStarts, m_posColumns, m_velRowStarts, m_velColumns;
};
