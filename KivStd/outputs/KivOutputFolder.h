#pragma once
// The output tree of a study: the folder "Output" below which a study records the values of the
// model that vary with it, state after state.
//
// KivOutputFolderBase: the base of the folders of the tree, which size their storage and record
//   rows.
// KivAbscissaFolder: the folder "Abscissa" of an output folder. Its outputs record the variables
//   that stand for the dimensions of the study's states (the time "t" of a time study, the design
//   variables of a parameter study); it keeps one dimension size and one index component per
//   abscissa, and the current row computed from them (mixed radix, the last index fastest). Two
//   counters tell which rows hold data of the current run: "StateCountCurrent" numbers the runs,
//   and each entry of "StateCountData" holds the run that last recorded its row.
// KivOutputFolder: the folder "Output" itself, with the outputs registered for recording and the
//   selected abscissa. At model load it mirrors the study's folders (BuildOutputTree): one
//   recorded output for every float value that varies with the study, a plain folder for every
//   folder that yields one, and a reference wherever a folder is met a second time.

#include "KivStd/values/KivOprBase.h"
#include "Kivlang/AHeldWrites.h"
#include "core/AFlatPointerMap.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class ADataLock;
class AFloatData;
class ALentElementBlock;
class KivInt;
class KivIntVar;
class KivOutputFloat;
class KivOutputFloatLink;
class KivValue;
class OutputStudy;

class KivOutputFolderBase : public KivOprBase {
    KIV_RUNTIME_CLASS(KivOutputFolderBase)
    using KivOprBase::KivOprBase;

    // Shapes the storage of the folder's outputs.
    virtual void SizeStorage() = 0;
    // Records the current values of the folder's outputs at the row.
    virtual void RecordRow(int row) = 0;
};

class KivAbscissaFolder : public KivOutputFolderBase {
    KIV_RUNTIME_CLASS(KivAbscissaFolder)
    KivAbscissaFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // Sizes the abscissa outputs; zero index components, one per abscissa output; "StateCountData"
    // shaped by the whole size list with every entry 0; "StateCountCurrent" 1. No row counts as
    // recorded afterwards.
    void SizeStorage() override;
    // Every abscissa output records the row; with at least one abscissa output the row's entry of
    // "StateCountData" becomes "StateCountCurrent". A row outside "StateCountData" is a fatal
    // error.
    void RecordRow(int row) override;

    // A new abscissa output (Denied, Const) named `name`, or by the variable's name without one,
    // recording `variable`, with a new dimension of size 0. It is not registered with the output
    // folder and gets no entry in the variable's output map.
    KivOutputFloat* AddAbscissa(KivValue* variable, const char* name);
    // The abscissa outputs: the direct members of class KivOutputFloat, in member order.
    int GetAbscissaCount() const;
    // The i-th abscissa output; null outside 0 to count - 1.
    KivValue* GetOutputAt(int i) const;
    KivOutputFloat* GetAbscissaAt(int i) const;
    // The position among the abscissa outputs; -1 when absent.
    int IndexOfOutput(const KivObject* output) const;

    // row = Σ index[k] · (size[k+1] · … · size[L−1]) over the L index components (0 for none).
    int GetCurrentRow() const;
    // "StateCountCurrent" + 1, every index component 0.
    void NextState();
    // Brings the size list to the number of abscissa outputs (all sizes 0) when it is shorter,
    // then sets size i when i is below that number.
    void SetDimensionSize(int i, std::int32_t size);
    // SetDimensionSize at the first abscissa output that records `variable`; nothing without one.
    void SetDimensionSizeOf(const KivValue* variable, std::int32_t size);
    // Every index component becomes the size of its dimension of "StateCountData" minus 1.
    void SetStateIndexToLast();
    // Sets index component i; an index outside the components raises std::out_of_range and
    // changes nothing.
    void SetIndexComponent(int i, std::int32_t value);

    const std::vector<std::int32_t>& GetDimensionSizes() const { return m_sizes; }
    const std::vector<std::int32_t>& GetIndexComponents() const { return m_index; }
    KivIntVar& GetStateCountCurrent() const { return *m_stateCountCurrent; }
    KivInt& GetStateCountData() const { return *m_stateCountData; }
    std::int32_t GetCurrentRunNumber() const;

private:
    KivIntVar* m_stateCountCurrent;
    KivInt* m_stateCountData;
    std::vector<std::int32_t> m_sizes;
    std::vector<std::int32_t> m_index;
};

class KivOutputFolder : public KivOutputFolderBase, private AHeldWrites {
    KIV_RUNTIME_CLASS(KivOutputFolder)
    KivOutputFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // Lets go of the block that holds the outputs' rows; each output leaves it when it ends.
    ~KivOutputFolder() override;

    KivAbscissaFolder& GetAbscissaFolder() const { return *m_abscissa; }
    // The study that owns the folder; set when the tree is built.
    OutputStudy* GetOwnerStudy() const { return m_study; }
    const std::vector<KivOutputFloat*>& GetRegisteredOutputs() const { return m_outputs; }

    // The abscissa folder's sizing, then that of every registered output, whose rows are kept in
    // one block sized for them all (on huge pages where the system offers them), so that
    // recording a row touches few pages.
    void SizeStorage() override;
    void SizeOutputs() { SizeStorage(); }
    // Every registered output records the row. A plain output is recorded by a copy between the
    // places of its variable's elements and its storage's row noted beforehand; they are noted
    // again whenever the element storage of some real-number data array has moved or changed
    // its size since (AFloatData::GetStorageMoveCount), or an output was registered, sized or
    // given another variable, so a row, and a run after a run, costs one look at that count.
    // A row outside an output's storage, and an output class with its own recording, record
    // through the output's own RecordRow, with its errors.
    void RecordRow(int row) override;
    // Forgets the places noted for the copies; the next row notes them again. Sizing the storage
    // and registering an output call it.
    void InvalidateRecordPlan() { m_recordPlanValid = false; }

    // Rows held back (on unless turned off): while the recording thread holds the model's data
    // lock (ADataLock.h), the rows of the outputs of at most kMostHeld numbers that RecordRow
    // copies are held in a buffer of kHeldRows rows, row after row, and reach the outputs'
    // storage a group of kHeldRows rows at a time (the rows r with one r / kHeldRows), each
    // output's part of a group being a few whole cache lines, where a row alone would touch one or
    // two lines of each output; the row that makes its group whole is not held but written with
    // the group, read from the variables' elements. The rows of larger outputs, a row recorded
    // through an output's own RecordRow, the rows of a folder where some output records another
    // output's storage or where an expression of the model reads an output's rows, a row
    // recorded without the data lock, and the abscissa folder's rows are written at once. Nobody
    // sees the storage without the held rows (AHeldWrites.h): a thread that takes the data lock
    // writes them first, the recording thread writes them before it hands a notification to the
    // user interface and before a macro command, and the folder writes them before it sizes,
    // saves, loads or restores rows, before it registers an output, before it records a row
    // outside the current group or outside the storage and when it is turned off; a study's
    // FinishRun writes them.
    // By default rows are held only where kLeastHeld outputs or more would be held: the rows of
    // fewer outputs stay cached from step to step, and copying them twice costs more than it
    // saves. HoldRows(true) holds them whatever their number, HoldRows(false) holds none.
    void HoldRows(bool on);
    bool IsHoldingRows() const { return m_holdRows; }
    static constexpr int kLeastHeld = 1024;
    // Writes the held rows into the outputs' storage; nothing when none are held.
    void WriteHeldRows() {
        if (m_heldMask != 0)
            WriteHeldGroup();
        Forget();
    }
    bool HasHeldRows() const { return m_heldMask != 0; }
    static constexpr int kHeldRows = 8;
    // A held number is written twice more than one written at once (into the held rows, and
    // read back from them with its group): that pays for outputs of a few numbers, whose row alone
    // would touch a line it shares with the rows before and after it, not for larger ones, whose
    // row mostly fills lines of its own.
    static constexpr int kMostHeld = 4;
    // Where the storage of the held outputs takes kLeastStreamedBytes or more (more than the
    // caches keep of it from group to group), a whole group is written with stores that go around
    // the caches: its lines are written whole, so reading them from memory first and keeping them
    // cached would only cost. Set lower or higher, whatever the storage's size (the numbers
    // written stay the same).
    static constexpr std::size_t kLeastStreamedBytes = std::size_t{4} << 20;
    void SetLeastStreamedBytes(std::size_t bytes) { m_leastStreamedBytes = bytes; }
    // Constant rows kept as one (on unless turned off): from each sizing of the storage on, the
    // folder keeps the rows of every output that records a plain copy of its variable, and would
    // hold two rows or more, as one row while every row recorded since the sizing equals the
    // first bit for bit (so that -0.0 and 0.0, and NaNs of other payloads, differ): a row costs
    // one compare of the whole row per such output, and the output's storage, in a block of its
    // own on ordinary pages, stays untouched and takes no memory. The first row that differs
    // writes the rows recorded into the storage, and the output records into it from then on
    // until the next sizing; the outputs whose rows differ in the first few rows move, with the
    // other recorded outputs, into a new block of rows. The rows are written into the storage as
    // well when the output's data is asked for (the output's GetData(), Data() and text
    // assignment, KivOutputFloat.h), when a row outside the storage is recorded, when the
    // storage is sized again and when this is turned off; rows never recorded keep what the
    // storage held. Nothing is kept where an expression of the model reads an output of the
    // folder. Turning it on takes effect at the next sizing.
    void KeepConstantRows(bool on);
    // Repeated rows (with the rows kept in part): where outputs whose rows were kept as one all
    // differ from their kept rows at one row in some of their elements only, those among them of
    // one element count whose kept rows and row are alike bit for bit are the same numbers so far
    // (an output whose row differs whole records its rows anyway). Most are the same value shown
    // in several places of the model, such as a segment's axes and those of its nodes, or a
    // node's position and that of the joint's frame on it. Of each such set, the first in the
    // order the folder keeps them goes on as any output that differs; each other repeats it: it
    // records no rows of its own, only one compare of its variable's elements with the first
    // one's per row, and shows the first one's rows as its own, its storage untouched. The first
    // row in which it differs writes the rows recorded into its storage, and it records into it
    // from then on until the next sizing; where the output it repeated is kept in part, it is
    // kept in part as that one instead. Its rows are written into its storage whenever a kept
    // output's would be, and before anything reads or writes the storage of the output it
    // repeats (KivOutputFloat.h).
    // How many outputs repeat another's rows.
    std::size_t CountRepeatingOutputs() const { return m_repeatsLeft; }
    // Rows kept in part: where the outputs whose rows may be kept as one would take
    // kLeastBytesKeptInPart or more, an output whose row differs in some elements only keeps the
    // others as one and records those apart: a row of those outputs, one after another in a room
    // of their own, as long as the elements that vary (the room takes memory as rows are recorded;
    // the output's storage stays untouched). Elements that differ later join those that vary; the
    // rows recorded are moved together where outputs left many places among them within the first
    // half of the rows. Everything
    // else is as for the rows kept as one: the rows are written into the storage whenever they
    // would be. With less, the rows stay cached and the compares would cost more than the
    // memory saved. Set lower or higher, whatever the rows' size (the rows read stay the same).
    // Shared places (with the rows kept in part): where outputs come to be kept in part at one
    // row, or take in more elements that vary, one whose elements that vary lie next to each
    // other and have been alike bit for bit, so far, with those of another of them, as many of
    // them (a joint's constraints and their linear part, a node's position and the frame's on
    // it), records none of its own: it shares the other one's places in the rows, and a row costs
    // one compare of its elements that vary with the other one's. Outputs whose row differs
    // whole (a joint's coordinate, shown again as the first element of its frame's; a force
    // shown at both ends) are kept in part so where they share, or are shared with. The first
    // row in which they differ gives it places of its own, with the rows recorded so far; where
    // the other one leaves its places first (its kept elements differ, it ends or its rows are
    // written out), it takes them over.
    //
    // How many outputs share another's places.
    std::size_t CountSharingOutputs() const { return m_sharesLeft; }
    static constexpr std::size_t kLeastBytesKeptInPart = std::size_t{64} << 20;
    // The most elements of an output kept in part.
    static constexpr int kMostPartElements = 16;
    void SetLeastBytesKeptInPart(std::size_t bytes) { m_leastBytesKeptInPart = bytes; }
    // A row of the outputs kept in part finds each output's elements from their distance to the
    // folder itself, noted in four bytes, where they lie within kMostPartSourceReach bytes of it,
    // else from their address, noted in eight (a row then reads twice as much of its notes of
    // each output). Set lower or higher, whatever the sources' places (the rows recorded stay the
    // same).
    static constexpr std::size_t kMostPartSourceReach =
        std::size_t{std::numeric_limits<std::int32_t>::max()} * 8;
    // The copies of a row recorded or held back find their sources so as well, all of them from
    // the folder where every one lies within reach, else all from their addresses.
    void SetMostPartSourceReach(std::size_t bytes);
    bool IsKeepingConstantRows() const { return m_keepConstant; }
    // How many outputs have their rows kept as one row.
    std::size_t CountKeptOutputs() const { return m_keptLeft; }
    // Writes the rows kept as one and the repeated rows into the storage of every output, or of
    // one output (and of those that repeat its rows).
    void WriteKeptRows();
    void WriteKeptRows(KivOutputFloat& output);
    // The output ends: the folder no longer keeps its rows, and writes nothing for it; the rows of
    // the outputs that repeat its rows are written into their storage.
    void ForgetKeptRows(KivOutputFloat& output);
    // The abscissa folder records the row (its current row).
    virtual void RecordAbscissaAt(int row);
    virtual void RecordAbscissaRow();
    // Every registered output records the abscissa folder's current row.
    virtual void RecordCurrentRow();

    // Sets the output's variable and folder, appends it to the registered outputs and enters it
    // in the variable's output map for this folder.
    void RegisterOutput(KivOutputFloat* output, KivValue* variable);
    // Depth first over the members (a sub-folder searched completely before the next member),
    // the first output link or output that records `variable`; null when none.
    KivOutputFloatLink* FindOutputOf(const KivValue* variable) const;
    // Row i counts as recorded in the current run: it lies within "StateCountData" and its entry
    // equals "StateCountCurrent".
    bool IsStateDataComplete(int i) const;

    // Selects abscissa output i. An index outside the abscissa outputs raises std::out_of_range
    // and leaves the selection as it was.
    void SelectAbscissa(std::int64_t i);
    // Selects the first abscissa output that records `variable`; without one the position
    // becomes 0 and the selected output stays.
    void SelectAbscissaOf(const KivValue* variable);
    std::int64_t GetSelectedPosition() const { return m_selectedPosition; }
    KivOutputFloat* GetSelectedAbscissa() const { return m_selected; }

    // The folder's class operations followed by "Save data" (arguments: -f the data file, -t the
    // layout, "Flat" or "Deep") and "Load data" (argument: -f the data file).
    AClassOperations* GetClassOperations() override;
    // "Save data": writes the folder's subtree into a data file of the chosen layout; asks for the
    // layout and the file when they are not given. A failed write is reported with its reasons.
    void SaveDataOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Load data": reads a data file of any layout into the folder's existing values, then puts
    // the state index at the last stored row.
    void LoadDataOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // Takes the owner as the owner study and mirrors it into this folder (see MirrorFolder).
    void BuildOutputTree();
    // Mirrors the source folder's members into the target folder; answers the number of objects
    // made in and below the target that remain.
    int MirrorFolder(KivFolder* source, KivFolder* target);

private:
    // Where one registered output's row is copied from and to. No source elements means the
    // output records through its own RecordRow.
    struct RecordEntry {
        KivOutputFloat* output;
        const double* sourceElements = nullptr;
        double* targetElements = nullptr;
        int count = 0;
        int rows = 0;
    };
    // Where one output's row is copied from and to, for a row copied without checks; null
    // places for an output that records through its own RecordRow.
    struct RecordCopy {
        const double* source;
        double* target;
    };
    // Copies [begin, end) of the plan, all of `count` elements (0: outputs that record through
    // their own RecordRow). Where the targets of the run lie `stride` numbers apart (the rows of
    // its outputs one after another in the block, each as long as the next), a row finds them
    // from the first one and reads only the sources (m_recordSources); 0 otherwise.
    struct RecordRun {
        std::uint32_t begin;
        std::uint32_t end;
        int count;
        std::ptrdiff_t stride = 0;
    };
    // An output whose rows are kept as one: where its variable's elements lie, and the output
    // (kWrittenOut set once its rows were written into its storage or it ended; the source then
    // points at its kept values, so that its compare always finds the row alike). An output kept
    // in part records the elements that vary, row after row, at its place of m_keptVarying (see
    // KeptGroup).
    struct KeptOutput {
        const double* source;
        std::uintptr_t output;
    };
    static constexpr std::uintptr_t kWrittenOut = 1;
    static constexpr std::uint32_t kNoPartRun = std::numeric_limits<std::uint32_t>::max();
    // The kept outputs of one element count, [begin, end) of m_kept in the order of their
    // addresses, their kept rows one after another from `firstValue` in m_keptValues. The
    // outputs of a group kept in part keep only the elements outside `varyMask` (a bit each, the
    // first element in the lowest bit; varyCount of them) as one; those are recorded apart, in
    // order, in the rows of the entry `varyBlock` of m_keptVaryingRows, `varyStride` numbers from
    // one row to the next.
    struct KeptGroup {
        std::uint32_t begin;
        std::uint32_t end;
        int count;
        std::size_t firstValue;
        std::uint32_t varyMask = 0;
        int varyCount = 0;
        std::size_t varyStride = 0;
        std::uint32_t varyBlock = 0;
        // The group's run in the plan of the outputs kept in part (kNoPartRun without one).
        std::uint32_t planRun = kNoPartRun;
        // A group kept whole whose kept rows are all +0.0 (of at most kMostPartElements elements),
        // noted at the first row: its rows compare with zeros of their own, not with the rows.
        bool zeros = false;
    };
    // The rows of the elements that vary of outputs that began to be kept in part at one row:
    // row r of all of them one after another from rows + r * stride, so that the first rows
    // recorded touch only the first pages; and how many outputs still record there.
    struct VaryingRows {
        // Null once let go.
        double* rows;
        std::size_t outputs;
        std::size_t stride;
        // Where in a row the places that no output holds begin (kMostPartElements of them at
        // least), and the numbers of a row whose outputs left.
        std::size_t spare;
        std::size_t left;
    };
    // What a row compares of the sharing or repeating outputs (see SharedPart, RepeatOutput), made
    // at a row after any of them changed: where the elements of both variables lie, for those still
    // sharing or repeating only, those of one element count together (`runs`, in the list's order
    // within each); each one's place in its list; the list it was made of (its first entry and
    // size); and the places found to differ at the last row compared, in order. Where the
    // elements lie is noted as counts of numbers from m_partZeros (`nearPairs`, see PartCopy) while
    // both sources of every entry lie within reach of it, else as addresses (`compares`, wide).
    struct PairCompare {
        const double* source;
        const double* originalSource;
    };
    struct NearPair {
        std::int32_t source;
        std::int32_t originalSource;
    };
    struct PairRun {
        std::uint32_t begin;
        std::uint32_t end;
        int count;
    };
    struct PairPlan {
        std::vector<NearPair> nearPairs;
        std::vector<PairCompare> compares;
        std::vector<std::uint32_t> places;
        std::vector<PairRun> runs;
        std::vector<std::uint32_t> apart;
        const void* madeOf = nullptr;
        std::size_t madeOfSize = 0;
        bool wide = false;
        bool valid = false;
    };
    // Makes the plan of the entries of the list anew, unless it holds.
    template <typename Entry> void NotePairPlan(const std::vector<Entry>& list, PairPlan& plan) const;
    // The count of numbers from m_partZeros to `source`, where it lies within reach (see PartCopy).
    bool NearPartZeros(const double* source, std::int32_t& numbers) const;
    // Compares both variables' elements of every entry of the plan, bit for bit, and notes the
    // places of those that differ in plan.apart; true when some do. `ahead`: the sources lie far
    // apart and are asked for a few entries early.
    bool ComparePairs(PairPlan& plan, bool ahead) const;
    template <bool kWide> void ComparePairsOf(PairPlan& plan, bool ahead) const;
    // An output that repeats another's rows: where the elements of both variables lie, the output
    // (kWrittenOut set once it no longer repeats), the one it repeats (kWrittenOut set once that
    // one wrote the rows of those that repeat it: it may have ended since) and the element count.
    struct RepeatOutput {
        const double* source;
        const double* originalSource;
        std::uintptr_t output;
        std::uintptr_t original;
        int count;
        KivOutputFloat* Original() const {
            return reinterpret_cast<KivOutputFloat*>(original & ~kWrittenOut);
        }
    };
    // Of the kept outputs at these places of m_kept, kept whole, whose row differs from their kept
    // row, those alike bit for bit with an earlier one of them repeat it from the row on; they
    // leave `changed`, the others keep their places in it.
    void KeepRepeatedRows(std::vector<std::uint32_t>& changed);
    // Compares the row of every repeating output with that of the output it repeats; of those that
    // differ, the ones that repeat an output kept in part rejoin the kept rows (RejoinKeptRows),
    // and the others' rows are written into their storage.
    void RecordRepeatedRow();
    // A repeating output that differs from the output it repeats, kept in part: its place in
    // m_repeats, and the place and group in m_kept of the output repeated.
    struct Rejoining {
        std::uint32_t repeat;
        std::uint32_t place;
        std::uint32_t group;
    };
    // These repeating outputs are kept in part as the outputs they repeat from now on, and their
    // places in m_kept join m_keptChanged.
    void RejoinKeptRows(std::vector<Rejoining>& rejoining);
    // Makes room for `added` more numbers at the end of m_keptValues, where they begin; the kept
    // rows of the outputs written out follow it where it moves.
    std::size_t GrowKeptValues(std::size_t added);
    // Writes the rows of the repeating output at `at` of m_repeats into its storage (unless not
    // `write`) and ends the repeating.
    void WriteRepeatOutput(std::size_t at, bool write);
    // Copies the rows recorded since the sizing of the output repeated into the output's storage.
    void CopyRepeatedRows(const RepeatOutput& repeat, KivOutputFloat& output);
    // Lets the output repeated go where no output repeats it any more.
    void LetGoUnlessRepeated(const RepeatOutput& repeat);
    // Writes the rows of every output that repeats `original`'s into their storage.
    void WriteRepeatsOf(KivOutputFloat& original);
    // The places in m_repeatsByOriginal of the outputs that repeat `original` or did.
    std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
    RepeatsOf(const KivOutputFloat& original) const;
    // Whether some output still repeats `original`.
    bool IsRepeated(const KivOutputFloat& original) const;
    // No output repeats `original` any more: it is no longer marked, and may end.
    void LetOriginalGo(KivOutputFloat& original);
    // The place in m_repeats of the output, repeating; -1 otherwise.
    std::int64_t FindRepeatOutput(const KivOutputFloat& output) const;
    // Copies the kept output's rows recorded since the sizing, of `rows` rows of its element
    // count, to `to`.
    void CopyKeptRows(std::uint32_t place, const KeptGroup& group, double* to, std::size_t rows) const;
    // Notes again where the repeating outputs' variables hold their elements; an output whose
    // variable, or that of the output it repeats, no longer has its element count is written out
    // (true then).
    bool NoteRepeatSources();
    // Lets the repeating outputs' lists go once none repeats; drops the entries of those that no
    // longer repeat once they are an eighth of them or more (as PruneKeptOutputs).
    void PruneRepeats();
    // Notes the places of m_repeats in the order of the addresses of the outputs they repeat.
    void SortRepeatsByOriginal();
    // Starts keeping the rows of the outputs placed in the kept block (PlaceOutputRows), sized.
    void StartKeptRows(const std::vector<KivOutputFloat*>& candidates);
    // What a row after the first compares of the outputs kept whole, made at a row after any kept
    // output changed: for each still kept, where its variable's elements lie, by address and, where
    // every one lies within reach of m_partZeros, as a count of numbers from it (see PartCopy);
    // their runs, each of one group, whose outputs compare with one kept row alike bit for bit
    // with theirs (the zeros of kZeroPartElements for kept rows of +0.0 alone, and the same row
    // for outputs of a group whose kept rows are alike, which they share) or with their own kept
    // rows one after another, the runs of a group in the order of their kept rows' addresses and
    // each run's outputs in the order of their places;
    // their places in m_kept; and the lists it was made of.
    struct WholeRun {
        std::uint32_t begin;
        std::uint32_t end;
        int count;
        // The kept row of the first output, and the numbers from one output's kept row to the
        // next one's (0 where they share it).
        const double* against;
        std::size_t step = 0;
    };
    struct WholePlan {
        std::vector<const double*> sources;
        std::vector<std::int32_t> nearSources;
        std::vector<std::uint32_t> places;
        std::vector<WholeRun> runs;
        // The kept row and place of each output of a group, as the runs are made.
        std::vector<std::pair<const double*, std::uint32_t>> sorting;
        const void* kept = nullptr;
        std::size_t keptSize = 0;
        const void* values = nullptr;
        std::size_t groups = 0;
        bool valid = false;
    };
    // Makes m_wholePlan anew, unless it holds.
    void NoteWholePlan();
    // Compares the row of every kept output with its kept row (takes it as the kept row at the
    // first row), and writes the rows of those that differ into their storage.
    void RecordKeptRow(int row);
    // What a row reads of the outputs kept in part, in the order of their groups: for each, where
    // its variable's elements lie and its place in a row of its room; the runs of one group; the
    // places in m_kept. A run holds first the outputs whose kept elements are all +0.0 (a model's
    // outputs mostly are, off their plane or axis), which compare with the zeros at the start of
    // m_partConstants, then, from `nonZero`, the others, whose kept elements lie one after another
    // in m_partConstants from `constants`; each part in the order of m_kept. Where the elements lie
    // is noted in four bytes, as a count of numbers from m_partZeros (the folder's own, near the
    // model's variables on the heap), when every source of the plan lies within reach of it
    // (SetMostPartSourceReach): a copy takes eight bytes of the list. Else the plan is wide and a
    // row reads the addresses of m_partSources as well.
    struct PartCopy {
        std::int32_t source;
        std::uint32_t slot;
    };
    struct PartRun {
        std::uint32_t begin;
        std::uint32_t nonZero;
        std::uint32_t end;
        int count;
        std::uint32_t mask;
        int vary;
        std::uint32_t block;
        std::uint32_t constants;
    };
    void BuildPartPlan();
    // The group's outputs still kept, and the elements of each that are kept, not varying.
    std::size_t KeptLeftIn(const KeptGroup& group) const;
    static std::size_t KeptElementsOf(const KeptGroup& group);
    // Appends the run of the group's outputs still kept to the plan; none where all left.
    void AppendPartRun(KeptGroup& group);
    // Appends the copy of the output at `place` of m_kept, of the group, to the plan.
    void AppendPartCopy(std::uint32_t place, const KeptGroup& group);
    // Whether the kept elements of the output at `place` of m_kept, of the group, are all +0.0.
    bool HasZeroKeptElements(std::uint32_t place, const KeptGroup& group) const;
    // The copy `j` of the run compares the zeros with zeros from now on, and copies them into
    // the place of its room's rows that no output holds.
    void ZeroPartCopy(std::size_t j, const PartRun& run);
    // Copies the elements that vary of the run's outputs into their rows, and compares the others
    // with the kept ones, noting the places of those that differ in m_keptChanged.
    // `kWide`: the plan notes the sources' addresses (see PartCopy).
    template <bool kWide> void RecordPartRun(const PartRun& run, double* rowBase);
    // An output of the group kept in part no longer records into its rows of the elements that
    // vary.
    // `holdsPlaces` false: it held no places of its own there (it shared another's, or took them
    // over from one that leaves).
    void LeaveVaryingRows(const KeptGroup& group, bool holdsPlaces = true);
    // The output at `place` of m_kept, kept in part, leaves its places in the rows of the elements
    // that vary: where it shares another's, it lets them be; where others share its own, the first
    // of them takes them over and the rest share that one's.
    void LeavePlacesOf(std::uint32_t place, const KeptGroup& group);
    // An output kept in part that shares another one's places in the rows (see
    // CountSharingOutputs): where the elements that vary of both variables lie, the output
    // (kWrittenOut set once it no longer shares), the one whose places it shares, and how many
    // elements vary, from which element of each.
    struct SharedPart {
        const double* source;
        const double* originalSource;
        std::uintptr_t output;
        std::uintptr_t original;
        std::uint16_t count;
        std::uint8_t first;
        std::uint8_t originalFirst;
    };
    // The place in m_shares of the output, sharing; -1 otherwise.
    std::int64_t FindSharingOutput(std::uintptr_t output) const;
    // Compares the elements that vary of every sharing output with those of the output it shares
    // with (both copy them into the places at the row); the places of those that differ join
    // m_keptChanged, where they get places of their own, and the places shared get the other one's
    // elements back.
    void RecordSharedRow(int row);
    // Notes again where the variables of the sharing outputs hold their elements.
    void NoteShareSources();
    // Notes the sharing outputs in the order of the outputs shared with, where not noted.
    void SortSharesByOriginal();
    // Merges these pairs of an output shared with and one sharing into those noted.
    void MergeSharesByOriginal(std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& added);
    // Lets the lists of the sharing outputs go once none shares; drops the entries of those that no
    // longer share once they are the most.
    void PruneShares();
    // Moves the rows of the elements that vary of every output kept in part into one new room,
    // each output's next to the other's; the rooms before are let go.
    void GatherVaryingRows();
    // In each room where outputs left a fair part of a row's places, the rows close up in place
    // where that takes no memory: the places left are no longer recorded around.
    void CloseUpVaryingRows();
    // Notes again where the kept outputs' variables hold their elements; an output whose variable
    // no longer has the kept element count is written out.
    void NoteKeptSources();
    // Of the kept outputs at these places of m_kept whose row differs from their kept row, those
    // kept whole whose row differs in some elements only are kept in part from the row on, and
    // those kept in part take in the elements that differ (see KeptGroup); of them, and of those
    // whose row differs whole, those alike so far share places (see CountSharingOutputs).
    // `changed` is left with the places of the others, as they lie after.
    void KeepUnchangedParts(std::vector<std::uint32_t>& changed, int row);
    // Writes the rows of the kept outputs at these places of m_kept into their storage; moves the
    // recorded outputs into a new block first when many differ within the first rows.
    void WriteChangedOutputs(const std::vector<std::uint32_t>& changed);
    // Moves the storage of an output kept so far into the block of the outputs that differ late
    // (opened at the first); it stays where it is when the block is full.
    void MoveIntoLateBlock(KivOutputFloat& output);
    // Writes one kept output's rows into its storage and stops keeping them; `place` in m_kept.
    void WriteKeptOutput(std::uint32_t place, const KeptGroup& group, bool write);
    // The place in m_kept of the output, kept; -1 when its rows are not kept.
    std::int64_t FindKeptOutput(const KivOutputFloat& output, const KeptGroup*& group) const;
    // Drops the places of outputs no longer kept once they are an eighth of them (every row
    // compares the rows of all the places, also of those: each drop takes an eighth of what is
    // left at least, so that the drops of a run cost a few times the places at most); lets
    // everything go with the last.
    void PruneKeptOutputs();
    // Drops the places of outputs no longer kept.
    void DropWrittenOutputs();
    // Moves the rows of every registered output whose rows are not kept, and of the kept outputs
    // `leaving` (by address), into one new block (as PlaceOutputRows does at a sizing); the block
    // before is let go.
    void PlaceRecordedRows(const std::vector<KivOutputFloat*>& leaving);
    void BuildRecordPlan();
    // The copies of the plan in recording order, and their runs of one element count.
    void BuildRecordRuns();
    // Whether the run's targets lie at one distance: its stride, else 0.
    void FindRunStride(RecordRun& run) const;
    // Notes m_recordNearSources from m_recordSources, from copy `from` on (the copies before
    // noted).
    void NoteNearRecordSources(std::size_t from);
    // Calls `work` with the plan's sources, m_recordNearSources where noted, else m_recordSources:
    // an object whose [i] is the source of copy i.
    template <typename Work> void WithRecordSources(Work&& work) const;
    // Appends the copies of these outputs, which record plain copies into storage of their own, to
    // the plan noted, as runs of their own at its end; false, nothing appended, where the plan is
    // not noted or its copies must keep their order (it is then noted again).
    bool AppendToRecordPlan(const std::vector<KivOutputFloat*>& outputs);
    // Moves the rows of every registered output that will hold more than a few numbers into one
    // new block, with room for the size the output's sizing gives it; the block of the last
    // sizing is let go. The outputs whose rows may be kept as one (see KeepConstantRows) go into
    // a block of their own on ordinary pages instead, and are appended to `kept` by element count.
    // `order` receives every registered output: those placed in the order of their rooms, the
    // row block's before the kept block's, then the others in registration order.
    void PlaceOutputRows(std::vector<KivOutputFloat*>& kept, const std::vector<std::int32_t>& abscissaSizes,
                         std::vector<KivOutputFloat*>& order);
    // The abscissa sizes that every output's storage shape begins with: one for each abscissa
    // output, 0 for a size the abscissa folder's list lacks.
    std::vector<std::int32_t> AbscissaSizes() const;
    // Copies the row of every output of a run whose targets lie at one distance (RecordRun::stride),
    // `offset` numbers into each output's rows.
    void CopyStridedRun(const RecordRun& run, std::ptrdiff_t offset);
    // Records the row entry by entry, each copy checked against its output's rows.
    void RecordCheckedRow(int row);
    // Copies the row into the held rows (the plan noted, the row within every output's rows); the
    // calling thread holds `lock`.
    void HoldRow(int row, const ADataLock& lock);
    // The data lock the calling thread holds the row under: the application's, when the thread
    // holds it and rows may be held; else null.
    // Counts a row of those to be written at once.
    const ADataLock* LockToHoldUnder();
    // Writes the held rows of the current group into the outputs' storage and forgets them. With
    // `freshRow` (0 to kHeldRows - 1) that row of the group is read from the outputs' own elements,
    // the plan noted for it; the group is then written whole.
    void WriteHeldGroup(int freshRow = -1);
    static constexpr std::uint32_t kWholeGroup = (1U << kHeldRows) - 1;
    // A reader of the outputs writes the held rows (AHeldWrites): another thread that takes the data
    // lock, or this one before a notification or a macro command. Rows written before their group
    // was whole cost more than rows written at once: the rest of that group is written at once,
    // and where readers come about every row (one came within a group's rows of the last that
    // found a group not yet whole: the desktop hands every step to its windows), the next
    // kWrittenThroughRows rows.
    void WriteHeld() override;
    static constexpr int kWrittenThroughRows = 64;
    // Whether an expression of the model reads one of the folder's outputs (then no row is held).
    bool IsReadByExpressions() const;

    KivAbscissaFolder* m_abscissa;
    OutputStudy* m_study = nullptr;
    std::vector<KivOutputFloat*> m_outputs;
    std::vector<RecordEntry> m_recordPlan;
    // The plan's copies in the order a row records them: those of one element count together
    // where the order cannot matter (every output a plain copy, no source inside a target), else
    // in registration order; and their runs.
    std::vector<RecordCopy> m_recordCopies;
    // The sources of m_recordCopies alone, in the same order: what a row reads of the plan for a
    // run whose targets lie at one distance, and for the rows it holds back.
    std::vector<const double*> m_recordSources;
    // The same sources as counts of numbers from m_partZeros (see PartCopy), four bytes each, where
    // every one lies within reach of it: what those rows read instead. Shorter otherwise.
    std::vector<std::int32_t> m_recordNearSources;
    std::vector<KivOutputFloat*> m_recordOwners;
    std::vector<RecordRun> m_recordRuns;
    // The block that holds the registered outputs' rows since the last sizing; null before.
    ALentElementBlock* m_rowBlock = nullptr;
    // The block, on ordinary pages, that holds the storage of the outputs whose rows are kept as
    // one since the last sizing; null before.
    ALentElementBlock* m_keptBlock = nullptr;
    // The block, on ordinary pages, that the outputs whose rows differ after the first few rows
    // move into, one after another; null until one does.
    ALentElementBlock* m_lateBlock = nullptr;
    // Whether the kept block holds nothing but zero bytes where kept outputs lie (no output held
    // rows when it was placed): they then leave it without a copy.
    bool m_keptBlockFresh = false;
    // The rows kept as one: the outputs, their groups of one element count, their kept rows, the
    // rows recorded since the sizing (a bit each), the rows of each output's storage, how many
    // are still kept, and the storage-move count when their sources were noted.
    std::vector<KeptOutput> m_kept;
    std::vector<KeptGroup> m_keptGroups;
    std::vector<double> m_keptValues;
    // The numbers of the kept rows, made at the first row recorded.
    std::size_t m_keptValueCount = 0;
    std::vector<std::uint64_t> m_keptRows;
    std::vector<std::uint32_t> m_keptChanged;
    // What a row compares of the outputs kept whole.
    WholePlan m_wholePlan;
    // The rows of the elements that vary of the outputs kept in part, for each row at which
    // outputs began to be kept in part; each lets its room go when its last output leaves.
    std::vector<VaryingRows> m_keptVaryingRows;
    // Where each output of m_kept kept in part records the elements that vary of its first row
    // (null for the others); empty until an output is kept in part.
    std::vector<double*> m_keptVarying;
    // The numbers of a row that the outputs kept in part record there, and the places of a row
    // that outputs left in rooms still used.
    std::size_t m_keptVaryingLive = 0;
    std::size_t m_keptVaryingLeft = 0;
    // The plan of the outputs kept in part (see PartCopy), made again after any of them changed.
    std::vector<PartRun> m_partRuns;
    std::vector<PartCopy> m_partCopies;
    std::vector<const double*> m_partSources;
    std::vector<std::uint32_t> m_partPlaces;
    std::vector<double> m_partConstants;
    bool m_partPlanValid = false;
    // Whether some source of the plan lies beyond reach of m_partZeros (see PartCopy).
    bool m_partWide = false;
    std::size_t m_mostPartSourceReach = kMostPartSourceReach;
    // The zeros a copy no longer recorded reads; never written.
    std::array<double, kMostPartElements> m_partZeros{};
    std::size_t m_keptLeft = 0;
    // The repeating outputs in the order of their addresses, their places in the order of the
    // addresses of the outputs they repeat, and how many still repeat.
    std::vector<RepeatOutput> m_repeats;
    std::vector<std::uint32_t> m_repeatsByOriginal;
    std::size_t m_repeatsLeft = 0;
    // What a row compares of the repeating outputs.
    PairPlan m_repeatPlan;
    // The sharing outputs in the order of their addresses; the pairs of each output shared with
    // and one sharing, in order (those of outputs that no longer share, or now share another's,
    // are passed over), and those noted since; and how many still share.
    std::vector<SharedPart> m_shares;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> m_sharesByOriginal;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> m_sharesByOriginalSince;
    bool m_sharesByOriginalValid = false;
    std::size_t m_sharesLeft = 0;
    // What a row compares of the sharing outputs.
    PairPlan m_sharePlan;
    std::uint64_t m_keptMoves = 0;
    int m_keptRowCount = 0;
    int m_keptRowsRecorded = 0;
    bool m_keepConstant = true;
    // Whether outputs are kept in part since the sizing (see SetLeastBytesKeptInPart).
    bool m_keepInPart = false;
    std::size_t m_leastBytesKeptInPart = kLeastBytesKeptInPart;
    bool m_recordPlanValid = false;
    // The storage-move count when the plan was noted, and the fewest rows of its copies.
    std::uint64_t m_recordPlanMoves = 0;
    int m_recordPlanRows = 0;
    // Whether the plan's copies may take any order (see BuildRecordRuns).
    bool m_recordAnyOrder = false;
    // The held rows: kHeldRows rows of m_heldWidth numbers, each row the elements of the copies of
    // the first m_heldRuns runs in copy order; the first row of their group, and which rows of it
    // are held.
    bool m_holdRows = true;
    // Whether rows are held whatever the number of outputs (see kLeastHeld).
    bool m_holdAlways = false;
    // Whether expressions read outputs of the folder, found when the storage is sized.
    bool m_readByExpressions = false;
    // The rows still to be written at once since a reader wrote a group of held rows not yet whole.
    int m_rowsWrittenThrough = 0;
    // The last row a reader wrote while its group was not yet whole; far before the first row
    // when none since the storage was sized.
    int m_lastPartlyWrittenRow = std::numeric_limits<int>::min() / 2;
    std::vector<double> m_heldRows;
    std::size_t m_heldWidth = 0;
    std::size_t m_heldRuns = 0;
    int m_heldBase = 0;
    // The size of the held outputs' storage from which whole groups are written around the caches.
    std::size_t m_leastStreamedBytes = kLeastStreamedBytes;
    std::uint32_t m_heldMask = 0;
    // The storage-move count when the held rows' targets were noted.
    std::uint64_t m_heldMoves = 0;
    std::int64_t m_selectedPosition = 0;
    KivOutputFloat* m_selected = nullptr;
    // The mirror of a source folder while its members are mirrored: made (in the mirror of its
    // owner, under `name`) only when the first object in or below it is made.
    struct PendingMirror {
        KivFolder* made;
        PendingMirror* owner;
        const ACollectedStr* name;
    };
    // The mirror of each source folder met in the tree being built: made, or null for one that
    // yielded nothing; pending while its members are mirrored.
    struct Mirror {
        KivFolder* made = nullptr;
        PendingMirror* pending = nullptr;
    };
    // Mirrors the source folder's members into the pending target; answers the number of objects
    // made in and below the target.
    int MirrorInto(KivFolder* source, PendingMirror& target);
    // The mirror, made now (with the pending mirrors it lies in) when it is not yet.
    KivFolder* MakeMirror(PendingMirror& mirror) {
        return mirror.made != nullptr ? mirror.made : MakeMirrorNow(mirror);
    }
    KivFolder* MakeMirrorNow(PendingMirror& mirror);
    // Freed when the tree is built.
    AFlatPointerMap<KivFolder, Mirror> m_mirrors;
};

// Copies recorded row `row` of every output in and below `folder` back into the model: each
// output sets its variable's elements to the row. False at once when an output has no variable
// (the outputs before it are restored).
bool RestoreOutputRow(KivFolder* folder, int row);
