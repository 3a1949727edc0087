#include "KivStd/outputs/KivOutputFolder.h"

#include "KivStd/outputs/CHDF_KivObject_KivDataFlat.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"
#include "KivStd/outputs/CHDF_KivObject_KivDataTree_Deprecated.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/OutputStudy.h"
#include "KivStd/outputs/RestoredRowFollowUp.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FileMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ALentElements.h"
#include "Kivlang/SystemMessages.h"
#include "core/Format.h"
#include "core/LogStream.h"
#include "core/LogTarget.h"
#include "core/ProgramArgOption.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Calls `each` with the number of every row whose bit is set in `rows` (64 rows a word, the first
// in the lowest bit), below `limit`, in increasing order.
template <class Each>
void ForEachRowBelow(const std::vector<std::uint64_t>& rows, std::size_t limit, Each&& each) {
    for (std::size_t w = 0; w < rows.size(); ++w)
        for (std::uint64_t bits = rows[w]; bits != 0; bits &= bits - 1) {
            const std::size_t r = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (r < limit)
                each(r);
        }
}

const char* const kSubscriptError = "invalid vector<T> subscript";

KivOutputFloat* AsOutputFloat(KivObject* object) {
    if (object == nullptr || !object->IsDerivedFrom(KivOutputFloat::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivOutputFloat*>(object);
}

} // namespace

// --- KivAbscissaFolder -----------------------------------------------------------------------------

KivAbscissaFolder::KivAbscissaFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFolderBase(owner, name, std::move(spec)),
      m_stateCountCurrent(
          CreateMember<KivIntVar>(this, "StateCountCurrent", InitDemand::Denied, EvalMoment::RuntimeVar)),
      m_stateCountData(
          CreateMember<KivInt>(this, "StateCountData", InitDemand::Denied, EvalMoment::RuntimeVar)) {
    m_stateCountData->Data().SetDimensions(std::vector<std::int32_t>{});
}

int KivAbscissaFolder::GetAbscissaCount() const {
    // Asked for every output that a study sizes: the class is found once for all the members.
    const KivRuntimeClass* const outputClass = KivOutputFloat::GetRuntimeClass();
    int count = 0;
    for (KivObject* member : GetMembers())
        if (member != nullptr && member->IsDerivedFrom(outputClass))
            ++count;
    return count;
}

KivOutputFloat* KivAbscissaFolder::GetAbscissaAt(int i) const {
    if (i < 0)
        return nullptr;
    for (KivObject* member : GetMembers())
        if (KivOutputFloat* output = AsOutputFloat(member); output != nullptr && i-- == 0)
            return output;
    return nullptr;
}

KivValue* KivAbscissaFolder::GetOutputAt(int i) const {
    return GetAbscissaAt(i);
}

int KivAbscissaFolder::IndexOfOutput(const KivObject* output) const {
    int i = 0;
    for (KivObject* member : GetMembers()) {
        if (AsOutputFloat(member) == nullptr)
            continue;
        if (member == output)
            return i;
        ++i;
    }
    return -1;
}

KivOutputFloat* KivAbscissaFolder::AddAbscissa(KivValue* variable, const char* name) {
    const std::string ownName =
        name != nullptr ? std::string(name) : std::string(variable->GetName().GetView());
    auto* output = CreateMember<KivOutputFloat>(this, ownName.c_str(), InitDemand::Denied, EvalMoment::Const);
    output->SetVariable(variable);
    if (GetOwner() != nullptr && GetOwner()->IsDerivedFrom(KivOutputFolder::GetRuntimeClass()))
        output->SetOutputFolder(static_cast<KivOutputFolder*>(GetOwner()));
    m_sizes.push_back(0);
    return output;
}

std::int32_t KivAbscissaFolder::GetCurrentRunNumber() const {
    return m_stateCountCurrent->Data()[0];
}

void KivAbscissaFolder::SizeStorage() {
    const int n = GetAbscissaCount();
    for (int i = 0; i < n; ++i)
        GetAbscissaAt(i)->SizeStorage();
    m_index.assign(static_cast<std::size_t>(n), 0);
    m_stateCountCurrent->Data()[0] = 0;
    m_stateCountData->Data().SetDimensions(m_sizes);
    m_stateCountData->Data().ZeroRange(0, m_stateCountData->Data().GetCount());
    m_stateCountCurrent->Data()[0] = 1;
}

void KivAbscissaFolder::RecordRow(int row) {
    const int n = GetAbscissaCount();
    if (n == 0)
        return;
    AIntData& data = m_stateCountData->Data();
    if (row < 0 || row >= data.GetCount())
        KivErrorInObject_IncompleteCodedError(
            this,
            StringPrintf(
                "The recorded row %d lies outside the %d rows that the outputs were sized for; the row "
                "is not recorded.",
                row, data.GetCount())
                .c_str(),
            AUsrIO::FatalError)
            .Report(__FILE__, __LINE__);
    for (int i = 0; i < n; ++i)
        GetAbscissaAt(i)->RecordRow(row);
    data[row] = GetCurrentRunNumber();
}

int KivAbscissaFolder::GetCurrentRow() const {
    std::int64_t row = 0;
    const std::size_t count = m_index.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::int64_t stride = 1;
        for (std::size_t j = k + 1; j < count; ++j)
            stride *= j < m_sizes.size() ? m_sizes[j] : 0;
        row += m_index[k] * stride;
    }
    return static_cast<int>(row);
}

void KivAbscissaFolder::NextState() {
    ++m_stateCountCurrent->Data()[0];
    std::fill(m_index.begin(), m_index.end(), 0);
}

void KivAbscissaFolder::SetDimensionSize(int i, std::int32_t size) {
    const int n = GetAbscissaCount();
    if (m_sizes.size() < static_cast<std::size_t>(n))
        m_sizes.assign(static_cast<std::size_t>(n), 0);
    if (i >= 0 && i < n)
        m_sizes[static_cast<std::size_t>(i)] = size;
}

void KivAbscissaFolder::SetDimensionSizeOf(const KivValue* variable, std::int32_t size) {
    const int n = GetAbscissaCount();
    for (int i = 0; i < n; ++i) {
        if (GetAbscissaAt(i)->GetVariable() == variable) {
            SetDimensionSize(i, size);
            return;
        }
    }
}

void KivAbscissaFolder::SetStateIndexToLast() {
    const ADimensions* shape = m_stateCountData->Data().GetDimensions();
    for (std::size_t i = 0; i < m_index.size(); ++i)
        m_index[i] = static_cast<int>(i) < shape->GetRank() ? shape->GetSize(static_cast<int>(i)) - 1 : -1;
}

void KivAbscissaFolder::SetIndexComponent(int i, std::int32_t value) {
    if (i < 0 || static_cast<std::size_t>(i) >= m_index.size())
        throw std::out_of_range(kSubscriptError);
    m_index[static_cast<std::size_t>(i)] = value;
}

// --- KivOutputFolder -------------------------------------------------------------------------------

KivOutputFolder::KivOutputFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFolderBase(owner, name, std::move(spec)),
      m_abscissa(CreateMember<KivAbscissaFolder>(this, "Abscissa", InitDemand::Denied, EvalMoment::Const)) {}

KivOutputFolder::~KivOutputFolder() {
    Forget();
    // The outputs below the folder end after it and no longer call on it; an output registered
    // elsewhere stays, with its rows written into its storage. The repeating outputs first: they
    // read the rows of the outputs they repeat.
    for (std::size_t i = 0; i < m_repeats.size(); ++i) {
        if ((m_repeats[i].output & kWrittenOut) != 0)
            continue;
        auto* output = reinterpret_cast<KivOutputFloat*>(m_repeats[i].output);
        WriteRepeatOutput(i, !KivFolder::IsAncestorOf(this, output));
    }
    for (const RepeatOutput& repeat : m_repeats)
        if ((repeat.original & kWrittenOut) == 0)
            repeat.Original()->SetRowsRepeated(false);
    for (const KeptGroup& group : m_keptGroups) {
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            if ((m_kept[i].output & kWrittenOut) != 0)
                continue;
            auto* output = reinterpret_cast<KivOutputFloat*>(m_kept[i].output);
            const bool below = KivFolder::IsAncestorOf(this, output);
            WriteKeptOutput(i, group, !below);
        }
    }
    if (m_rowBlock != nullptr)
        m_rowBlock->Close();
    if (m_keptBlock != nullptr)
        m_keptBlock->Close();
    if (m_lateBlock != nullptr)
        m_lateBlock->Close();
}

void KivOutputFolder::SizeStorage() {
    WriteHeldRows();
    WriteKeptRows();
    m_abscissa->SizeStorage();
    m_readByExpressions = IsReadByExpressions();
    // The rows move into the block before they are sized, so that the sizing fills the block and
    // no output takes a heap block of its size first.
    std::vector<KivOutputFloat*> kept;
    // The abscissa sizes are the same for every output of the folder: they are found once.
    const std::vector<std::int32_t> abscissaSizes = AbscissaSizes();
    // Each output is sized by itself: they are sized in the order their rooms lie, in which the
    // room of each is found next to the last one's.
    std::vector<KivOutputFloat*> order;
    PlaceOutputRows(kept, abscissaSizes, order);
    KivOutputFloat::SizedShape lastShape;
    for (KivOutputFloat* output : order) {
        if (output->Folder() == this)
            output->SizeStorageAfter(abscissaSizes, lastShape);
        else
            output->SizeStorage();
    }
    if (!m_outputs.empty())
        InvalidateRecordPlan();
    StartKeptRows(kept);
    InvalidateRecordPlan();
    m_rowsWrittenThrough = 0;
    m_lastPartlyWrittenRow = std::numeric_limits<int>::min() / 2;
}

std::vector<std::int32_t> KivOutputFolder::AbscissaSizes() const {
    const std::vector<std::int32_t>& sizes = m_abscissa->GetDimensionSizes();
    const int n = m_abscissa->GetAbscissaCount();
    std::vector<std::int32_t> list(static_cast<std::size_t>(n), 0);
    for (std::size_t i = 0; i < list.size() && i < sizes.size(); ++i)
        list[i] = sizes[i];
    return list;
}

bool KivOutputFolder::IsReadByExpressions() const {
    const auto inFolder = [this](const KivObject* object) {
        for (; object != nullptr; object = object->GetOwner())
            if (object == this)
                return true;
        return false;
    };
    const KivObject* root = this;
    while (root->GetOwner() != nullptr)
        root = root->GetOwner();
    // Values met one after another are mostly of one class or two: the last two stamped classes
    // found to be values are kept, and a value of either is taken as one without searching the
    // class hierarchy again (as KivValue::DynamicCast takes it).
    const KivRuntimeClass* const valueClass = KivValue::GetRuntimeClass();
    const KivRuntimeClass* lastValueClasses[2] = {nullptr, nullptr};
    const auto asValue = [&](const KivObject* object) -> const KivValue* {
        if (!object->IsValue())
            return nullptr;
        const KivRuntimeClass* stamped = object->GetStampedRuntimeClass();
        if (stamped != nullptr && (stamped == lastValueClasses[0] || stamped == lastValueClasses[1]))
            return static_cast<const KivValue*>(object);
        if (stamped != nullptr && stamped->IsDerivedFrom(valueClass)) {
            lastValueClasses[1] = lastValueClasses[0];
            lastValueClasses[0] = stamped;
            return static_cast<const KivValue*>(object);
        }
        return KivValue::DynamicCast(object);
    };
    // Over the model's tree as made, the root and then a folder's members where the folder is met;
    // references are not followed, so that each object is met once.
    std::vector<const KivFolder*> folders;
    KivObject* const* next = nullptr;
    KivObject* const* end = nullptr;
    const KivObject* object = root;
    for (;;) {
        if (const KivValue* value = asValue(object)) {
            for (const KivObject* read : value->GetDependencies())
                if (read != nullptr && read != object && inFolder(read))
                    return true;
            for (const KivObject* read : value->GetReferencedObjects())
                if (read != nullptr && read != object && inFolder(read))
                    return true;
        }
        if (object->IsFolder())
            folders.push_back(static_cast<const KivFolder*>(object));
        object = nullptr;
        while (object == nullptr) {
            if (next == end) {
                if (folders.empty())
                    return false;
                const KivMemberList& members = folders.back()->GetMembersMade();
                folders.pop_back();
                next = members.data();
                end = next + members.size();
                continue;
            }
            const KivObject* member = *next++;
            if (member != nullptr && !member->IsReferenceFlagSet())
                object = member;
        }
    }
}

const ADataLock* KivOutputFolder::LockToHoldUnder() {
    if (!m_holdRows || m_heldWidth == 0 || m_readByExpressions)
        return nullptr;
    if (m_rowsWrittenThrough > 0) {
        --m_rowsWrittenThrough;
        return nullptr;
    }
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    if (app == nullptr)
        return nullptr;
    const ADataLock& lock = app->GetDataLock();
    return lock.LevelsOfCaller() > 0 ? &lock : nullptr;
}

namespace {

// Each output's rows start on a cache line of their own.
constexpr std::size_t kRowLine = 64;

// Room of `bytes` for the rows of outputs kept in part, on ordinary pages (taken as the rows are
// recorded), aligned to a row line; null without memory for it.
double* TakeRowsRoom(std::size_t bytes) {
    ALentElementBlock* block = ALentElementBlock::Open(bytes, false);
    if (block == nullptr)
        return nullptr;
    auto* room = static_cast<double*>(block->Take(bytes, kRowLine));
    block->Close();
    return room;
}

// One output's rows to be placed in a block: its storage, the room it takes and the element count
// of its variable.
struct RowPlacing {
    int count;
    AFloatData* rows;
    std::size_t capacity;
    // The rows are all zero bytes in room fresh from the system: they move without a copy.
    bool alike = false;
};

// The room an output's rows take in a block: what it has and what its sizing (`sized` elements,
// its storage count) will give it; 0 for an output that holds its few numbers inside.
std::size_t RowRoomOf(const KivOutputFloat* output, std::int64_t sized) {
    if (sized <= static_cast<std::int64_t>(ASmallElements<double>::kInline))
        return 0;
    return std::max(static_cast<std::size_t>(sized),
                    static_cast<std::size_t>(output->StoredData().GetCount()));
}

std::size_t RowRoomOf(KivOutputFloat* output) {
    return RowRoomOf(output, output->GetStorageCount());
}

// The element count of the output's variable; 0 without one.
int VariableCountOf(const KivOutputFloat* output) {
    const KivValue* variable = output->GetVariable();
    const AData* data = variable != nullptr ? variable->GetData() : nullptr;
    return data != nullptr ? data->GetCount() : 0;
}

// Whether the output records a plain copy of a variable of real numbers (its row then is one copy
// of the variable's elements). A variable that is itself an output shows the data of the output
// it is linked to, which may change without any storage moving: it is read through the output's
// own RecordRow.
bool RecordsPlainCopy(const KivOutputFloat* output) {
    // The class is found once: it stands for the program's life.
    static const KivRuntimeClass* const linkClass = KivOutputFloatLink::GetRuntimeClass();
    const KivValue* variable = output->GetVariable();
    return typeid(*output) == typeid(KivOutputFloat) && variable != nullptr &&
           !variable->IsDerivedFrom(linkClass);
}

// Whether `data` is real numbers (of AFloatData or a class derived from it). The rows' placing
// asks it of every output's variable; a model's data are of a few classes, so the answers of the
// last few classes met are kept instead of searching the class hierarchy each time.
bool IsFloatData(const AData* data) {
    if (data == nullptr)
        return false;
    struct Known {
        const std::type_info* type = nullptr;
        bool isFloat = false;
    };
    constexpr std::size_t kKept = 4;
    thread_local std::array<Known, kKept> known{};
    thread_local std::size_t next = 0;
    const std::type_info* type = &typeid(*data);
    for (const Known& entry : known)
        if (entry.type == type)
            return entry.isFloat;
    const bool isFloat = dynamic_cast<const AFloatData*>(data) != nullptr;
    known[next] = Known{type, isFloat};
    next = (next + 1) % kKept;
    return isFloat;
}

// Whether every element of the rows is zero bytes (0.0, not -0.0).
bool AllZeroBytes(const AFloatData& rows) {
    const double* elements = rows.DoubleElements();
    const int count = elements != nullptr ? rows.GetCount() : 0;
    for (int i = 0; i < count; ++i)
        if (std::bit_cast<std::uint64_t>(elements[i]) != 0)
            return false;
    return true;
}

// Sorts the placings by element count, in their order within a count (as a stable sort). A model's
// outputs have a few element counts: the placings are then dealt out by count in one pass.
void SortByCount(std::vector<RowPlacing>& placed) {
    constexpr std::size_t kFewCounts = 16;
    std::array<int, kFewCounts> counts{};
    std::size_t distinct = 0;
    // The slot of each placing's count among the counts in the order first met.
    std::vector<std::uint8_t> slots(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const int count = placed[i].count;
        std::size_t slot = 0;
        while (slot < distinct && counts[slot] != count)
            ++slot;
        if (slot == distinct) {
            if (distinct == kFewCounts) {
                std::stable_sort(placed.begin(), placed.end(),
                                 [](const RowPlacing& a, const RowPlacing& b) { return a.count < b.count; });
                return;
            }
            counts[distinct++] = count;
        }
        slots[i] = static_cast<std::uint8_t>(slot);
    }
    if (distinct < 2)
        return;
    // Where the placings of each slot begin once sorted: after those of the smaller counts.
    std::array<std::size_t, kFewCounts> starts{};
    std::array<std::size_t, kFewCounts> sizes{};
    for (const std::uint8_t slot : slots)
        ++sizes[slot];
    for (std::size_t slot = 0; slot < distinct; ++slot)
        for (std::size_t other = 0; other < distinct; ++other)
            if (counts[other] < counts[slot])
                starts[slot] += sizes[other];
    std::vector<RowPlacing> sorted(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i)
        sorted[starts[slots[i]]++] = placed[i];
    placed.swap(sorted);
}

// Opens a block for the rows and moves them into it, in the order a row's copies take (see
// BuildRecordRuns): by the element count of each output's variable, in registration order within
// a count. The targets of one run of copies then follow one another through the block at one
// distance, which the processor fetches ahead on its own. Null, the rows where they were, without
// rows or without memory for the block.
ALentElementBlock* PlaceRowsInBlock(std::vector<RowPlacing>& placed, bool hugePages) {
    std::size_t bytes = 0;
    for (const RowPlacing& place : placed)
        bytes += (place.capacity * sizeof(double) + kRowLine - 1) / kRowLine * kRowLine;
    if (bytes == 0)
        return nullptr;
    ALentElementBlock* block = ALentElementBlock::Open(bytes, hugePages);
    if (block == nullptr)
        return nullptr;
    SortByCount(placed);
    for (const RowPlacing& place : placed) {
        void* room = block->Take(place.capacity * sizeof(double), kRowLine);
        if (room != nullptr && place.alike)
            place.rows->MoveElementsIntoAlike(static_cast<double*>(room), place.capacity);
        else if (room != nullptr)
            place.rows->MoveElementsInto(static_cast<double*>(room), place.capacity);
    }
    return block;
}

} // namespace

void KivOutputFolder::PlaceOutputRows(std::vector<KivOutputFloat*>& kept,
                                      const std::vector<std::int32_t>& abscissaSizes,
                                      std::vector<KivOutputFloat*>& order) {
    if (m_rowBlock != nullptr) {
        m_rowBlock->Close();
        m_rowBlock = nullptr;
    }
    if (m_keptBlock != nullptr) {
        m_keptBlock->Close();
        m_keptBlock = nullptr;
    }
    if (m_lateBlock != nullptr) {
        m_lateBlock->Close();
        m_lateBlock = nullptr;
    }
    // An output may have its rows kept as one when it records a plain copy into two rows or more.
    const bool keep = m_keepConstant && !m_readByExpressions;
    bool keptFresh = true;
    std::vector<RowPlacing> placed, keptPlaced;
    placed.reserve(m_outputs.size());
    std::int64_t abscissaCount = 1;
    for (const std::int32_t size : abscissaSizes) {
        if (size < 0) {
            abscissaCount = -1;
            break;
        }
        abscissaCount *= size;
    }
    std::vector<KivOutputFloat*> inside;
    for (KivOutputFloat* output : m_outputs) {
        const std::int64_t sized =
            output->Folder() == this ? output->StorageCountAfter(abscissaCount) : output->GetStorageCount();
        const std::size_t capacity = RowRoomOf(output, sized);
        if (capacity == 0) {
            inside.push_back(output);
            continue;
        }
        const int count = VariableCountOf(output);
        if (keep && count > 0 && sized >= 2 * static_cast<std::int64_t>(count) && sized % count == 0 &&
            RecordsPlainCopy(output) && IsFloatData(output->GetVariable()->GetData())) {
            // Rows the output holds from before are copied into the kept block, unless they are
            // all zero bytes, as the block is.
            const bool zero = AllZeroBytes(output->StoredData());
            keptFresh = keptFresh && zero;
            keptPlaced.push_back({count, &output->StoredData(), capacity, zero});
        } else {
            placed.push_back({count, &output->StoredData(), capacity});
        }
    }
    m_rowBlock = PlaceRowsInBlock(placed, true);
    // Pages of the kept outputs' storage are touched only by the rows of an output that is no
    // longer kept: ordinary pages, so that the untouched ones take no memory.
    m_keptBlock = PlaceRowsInBlock(keptPlaced, false);
    m_keptBlockFresh = keptFresh;
    // The candidates in the order placed: by element count.
    if (m_keptBlock != nullptr) {
        kept.reserve(keptPlaced.size());
        for (const RowPlacing& place : keptPlaced)
            kept.push_back(static_cast<KivOutputFloat*>(place.rows->GetOwner()));
    }
    order.reserve(m_outputs.size());
    for (const std::vector<RowPlacing>* list : {&placed, &keptPlaced})
        for (const RowPlacing& place : *list)
            order.push_back(static_cast<KivOutputFloat*>(place.rows->GetOwner()));
    order.insert(order.end(), inside.begin(), inside.end());
}

void KivOutputFolder::PlaceRecordedRows(const std::vector<KivOutputFloat*>& leaving) {
    std::vector<RowPlacing> placed;
    placed.reserve(m_outputs.size() - m_keptLeft + leaving.size());
    for (KivOutputFloat* output : m_outputs) {
        // Of the kept outputs, those that leave the keeping; their storage is as it was placed.
        const bool kept = output->AreRowsKept();
        if (kept && !std::binary_search(leaving.begin(), leaving.end(), output))
            continue;
        // The room the output has now: the storage was sized.
        const auto capacity = static_cast<std::size_t>(output->StoredData().GetCount());
        if (capacity > ASmallElements<double>::kInline)
            placed.push_back(
                {VariableCountOf(output), &output->StoredData(), capacity, kept && m_keptBlockFresh});
    }
    ALentElementBlock* block = PlaceRowsInBlock(placed, true);
    if (block == nullptr)
        return;
    if (m_rowBlock != nullptr)
        m_rowBlock->Close();
    m_rowBlock = block;
}

void KivOutputFolder::BuildRecordPlan() {
    // Every run notes the places again; where they are those of the last plan (no output and no
    // storage changed between the runs), its copies and runs stand and are not sorted again.
    std::vector<RecordEntry> previous;
    previous.swap(m_recordPlan);
    // Room for the outputs that record, exactly: those whose rows are kept as one take none, and
    // at many outputs they are the most.
    m_recordPlan.reserve(static_cast<std::size_t>(
        std::count_if(m_outputs.begin(), m_outputs.end(),
                      [](const KivOutputFloat* output) { return !output->AreRowsKept(); })));
    m_recordPlanMoves = AFloatData::GetStorageMoveCount();
    m_recordPlanRows = std::numeric_limits<int>::max();
    for (KivOutputFloat* output : m_outputs) {
        // Rows kept as one are compared, not copied (RecordKeptRow).
        if (output->AreRowsKept())
            continue;
        RecordEntry entry{output};
        // Only the plain output records a plain copy; a derived class records in its own way.
        const KivValue* variable = output->GetVariable();
        const bool plain = RecordsPlainCopy(output);
        const auto* source = plain ? dynamic_cast<const AFloatData*>(variable->GetData()) : nullptr;
        auto* target = plain ? &output->StoredData() : nullptr;
        const int count = source != nullptr ? source->GetCount() : 0;
        if (source != nullptr && target != nullptr && count > 0 && source->DoubleElements() != nullptr &&
            target->DoubleElements() != nullptr) {
            entry.sourceElements = source->DoubleElements();
            entry.targetElements = target->DoubleElements();
            entry.count = count;
            entry.rows = target->GetCount() / count;
            m_recordPlanRows = std::min(m_recordPlanRows, entry.rows);
        }
        m_recordPlan.push_back(entry);
    }
    const auto samePlace = [](const RecordEntry& a, const RecordEntry& b) {
        return a.output == b.output && a.sourceElements == b.sourceElements &&
               a.targetElements == b.targetElements && a.count == b.count && a.rows == b.rows;
    };
    // The copies and runs always stand for the plan before (none for none at first).
    if (!std::equal(m_recordPlan.begin(), m_recordPlan.end(), previous.begin(), previous.end(), samePlace))
        BuildRecordRuns();
    m_recordPlanValid = true;
    // A held row is the elements of the copies of the runs of at most kMostHeld numbers, which
    // come first in a plan whose copies may take any order; another plan holds no rows.
    m_heldWidth = 0;
    m_heldRuns = 0;
    for (const RecordRun& run : m_recordRuns) {
        if (!m_recordAnyOrder || run.count == 0 || run.count > kMostHeld)
            break;
        m_heldWidth += static_cast<std::size_t>(run.count) * (run.end - run.begin);
        ++m_heldRuns;
    }
    // By default only where the rows of a step touch more lines than stay cached from step to
    // step: with fewer outputs, each copied twice would cost more than it saves.
    const std::uint32_t heldCopies = m_heldRuns == 0 ? 0 : m_recordRuns[m_heldRuns - 1].end;
    if (!m_holdAlways && heldCopies < static_cast<std::uint32_t>(kLeastHeld)) {
        m_heldWidth = 0;
        m_heldRuns = 0;
    }
}

void KivOutputFolder::BuildRecordRuns() {
    // The copies may take any order when each writes only its own target and reads no target:
    // every output is a plain copy and no source lies inside a target's rows.
    bool anyOrder = std::all_of(m_recordPlan.begin(), m_recordPlan.end(),
                                [](const RecordEntry& entry) { return entry.sourceElements != nullptr; });
    if (anyOrder) {
        std::vector<std::pair<const double*, const double*>> targets;
        targets.reserve(m_recordPlan.size());
        for (const RecordEntry& entry : m_recordPlan)
            targets.emplace_back(entry.targetElements,
                                 entry.targetElements +
                                     static_cast<std::ptrdiff_t>(entry.rows) * entry.count);
        std::sort(targets.begin(), targets.end());
        for (std::size_t i = 0; i < m_recordPlan.size() && anyOrder; ++i) {
            const double* from = m_recordPlan[i].sourceElements;
            const double* to = from + m_recordPlan[i].count;
            // The target that starts last before the source's end is the only one that may
            // overlap it, the targets being apart from each other.
            auto after = std::lower_bound(targets.begin(), targets.end(), std::make_pair(to, to),
                                          [](const auto& a, const auto& b) { return a.first < b.first; });
            if (after != targets.begin() && std::prev(after)->second > from)
                anyOrder = false;
        }
    }
    m_recordAnyOrder = anyOrder;
    std::vector<std::size_t> order(m_recordPlan.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The copies of one count together, each group in registration order, so that a row copies
    // long runs of one count.
    if (anyOrder)
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return m_recordPlan[a].count < m_recordPlan[b].count;
        });
    m_recordCopies.clear();
    m_recordOwners.clear();
    m_recordRuns.clear();
    m_recordCopies.reserve(order.size());
    m_recordOwners.reserve(order.size());
    for (std::size_t i : order) {
        const RecordEntry& entry = m_recordPlan[i];
        const int count = entry.sourceElements != nullptr ? entry.count : 0;
        const auto at = static_cast<std::uint32_t>(m_recordCopies.size());
        m_recordCopies.push_back(RecordCopy{entry.sourceElements, entry.targetElements});
        m_recordOwners.push_back(entry.output);
        if (m_recordRuns.empty() || m_recordRuns.back().count != count)
            m_recordRuns.push_back(RecordRun{at, at + 1, count});
        else
            m_recordRuns.back().end = at + 1;
    }
    m_recordSources.clear();
    m_recordSources.reserve(m_recordCopies.size());
    for (const RecordCopy& copy : m_recordCopies)
        m_recordSources.push_back(copy.source);
    NoteNearRecordSources(0);
    // The rows placed in the block follow the copies' order (PlaceOutputRows): the targets of a run
    // then mostly lie at one distance, and a row need not read them.
    for (RecordRun& run : m_recordRuns)
        FindRunStride(run);
}

void KivOutputFolder::FindRunStride(RecordRun& run) const {
    run.stride = 0;
    if (run.count == 0 || run.end - run.begin < 2)
        return;
    const double* first = m_recordCopies[run.begin].target;
    const std::ptrdiff_t stride = m_recordCopies[run.begin + 1].target - first;
    if (stride < run.count)
        return;
    bool even = true;
    for (std::uint32_t i = run.begin + 2; i < run.end && even; ++i)
        even = m_recordCopies[i].target - m_recordCopies[i - 1].target == stride;
    if (even)
        run.stride = stride;
}

bool KivOutputFolder::AppendToRecordPlan(const std::vector<KivOutputFloat*>& outputs) {
    // Only a plan whose copies may take any order takes copies at its end.
    if (!m_recordPlanValid || !m_recordAnyOrder)
        return false;
    const std::size_t firstRun = m_recordRuns.size();
    const std::size_t firstCopy = m_recordCopies.size();
    // The plan holds each registered output at most once: its lists grow by half, never past
    // room for all of them unless more are needed.
    const std::size_t needed = m_recordPlan.size() + outputs.size();
    const auto grow = [&](auto& list) {
        if (list.capacity() < needed)
            list.reserve(std::max(needed, std::min(list.capacity() * 3 / 2, m_outputs.size())));
    };
    grow(m_recordPlan);
    grow(m_recordCopies);
    grow(m_recordOwners);
    grow(m_recordSources);
    if (!m_recordNearSources.empty())
        grow(m_recordNearSources);
    int lastCount = -1;
    for (KivOutputFloat* output : outputs) {
        const auto* source = dynamic_cast<const AFloatData*>(output->GetVariable()->GetData());
        AFloatData& target = output->StoredData();
        const int count = source != nullptr ? source->GetCount() : 0;
        if (count == 0 || source->DoubleElements() == nullptr || target.DoubleElements() == nullptr)
            return false;
        RecordEntry entry{output, source->DoubleElements(), target.DoubleElements(), count,
                          target.GetCount() / count};
        m_recordPlanRows = std::min(m_recordPlanRows, entry.rows);
        m_recordPlan.push_back(entry);
        const auto at = static_cast<std::uint32_t>(m_recordCopies.size());
        m_recordCopies.push_back(RecordCopy{entry.sourceElements, entry.targetElements});
        m_recordOwners.push_back(output);
        m_recordSources.push_back(entry.sourceElements);
        if (count != lastCount)
            m_recordRuns.push_back(RecordRun{at, at + 1, count});
        else
            m_recordRuns.back().end = at + 1;
        lastCount = count;
    }
    for (std::size_t r = firstRun; r < m_recordRuns.size(); ++r)
        FindRunStride(m_recordRuns[r]);
    NoteNearRecordSources(firstCopy);
    return true;
}

void KivOutputFolder::NoteNearRecordSources(std::size_t from) {
    // A plan whose sources are noted by address stays so.
    if (from > 0 && m_recordNearSources.size() != from)
        return;
    m_recordNearSources.resize(m_recordSources.size());
    for (std::size_t i = from; i < m_recordSources.size(); ++i) {
        // An output recorded through its own RecordRow has no source: any count stands for it.
        if (m_recordSources[i] == nullptr) {
            m_recordNearSources[i] = 0;
        } else if (!NearPartZeros(m_recordSources[i], m_recordNearSources[i])) {
            m_recordNearSources.clear();
            break;
        }
    }
}

namespace {

// The sources of a plan's copies as their addresses, or as counts of numbers from a base: Of(at)
// the source of the entry at `at` of `list`.
struct WideRecordSources {
    const double* const* list;
    static const double* Of(const double* const* at) { return *at; }
    const double* operator[](std::size_t i) const { return list[i]; }
};
struct NearRecordSources {
    const std::int32_t* list;
    std::intptr_t base;
    const double* Of(const std::int32_t* at) const {
        return reinterpret_cast<const double*>(base + static_cast<std::intptr_t>(*at) *
                                                          static_cast<std::intptr_t>(sizeof(double)));
    }
    const double* operator[](std::size_t i) const { return Of(list + i); }
};

} // namespace

template <typename Work> void KivOutputFolder::WithRecordSources(Work&& work) const {
    if (m_recordNearSources.size() != m_recordSources.size()) [[unlikely]]
        work(WideRecordSources{m_recordSources.data()});
    else
        work(NearRecordSources{m_recordNearSources.data(),
                               reinterpret_cast<std::intptr_t>(m_partZeros.data())});
}

namespace {

// Copies one output's elements into its row. Most outputs hold a few numbers: a plain loop
// copies them without a call.
inline void CopyRow(const double* from, double* to, int count) {
    if (count <= 16) {
        for (int k = 0; k < count; ++k)
            to[k] = from[k];
    } else {
        std::copy_n(from, count, to);
    }
}

// The element count of the copies of one run: fixed at compile time for the common counts, so
// that their copies are a few wide moves, else read at run time.
template <int N> struct FixedCount {
    static constexpr bool kFixed = true;
    constexpr int operator()() const { return N; }
};
struct VaryingCount {
    static constexpr bool kFixed = false;
    int count;
    int operator()() const { return count; }
};

// Calls `work` with the count of a run (see FixedCount).
template <typename Work> void WithCount(int count, Work&& work) {
    switch (count) {
    case 1:
        work(FixedCount<1>{});
        break;
    case 3:
        work(FixedCount<3>{});
        break;
    case 5:
        work(FixedCount<5>{});
        break;
    case 6:
        work(FixedCount<6>{});
        break;
    case 9:
        work(FixedCount<9>{});
        break;
    default:
        work(VaryingCount{count});
    }
}

// Copies the `count()` elements of one output's row: a fixed number of bytes for the common
// counts, which the compiler writes out as a few wide moves (an element loop it would keep).
template <typename Count> inline void CopyCounted(Count count, const double* from, double* to) {
    if constexpr (Count::kFixed)
        std::memcpy(to, from, static_cast<std::size_t>(count()) * sizeof(double));
    else
        CopyRow(from, to, count());
}

// The bits in which the `count()` numbers at `a` differ from those at `b`, all of them or-ed:
// zero where they are alike bit for bit (so that -0.0 and 0.0, and NaNs of other payloads, differ).
template <typename Count> inline std::uint64_t BitsApart(Count count, const double* a, const double* b) {
    const int n = count();
    std::uint64_t bits = 0;
#pragma GCC unroll 16
    for (int e = 0; e < n; ++e)
        bits |= std::bit_cast<std::uint64_t>(a[e]) ^ std::bit_cast<std::uint64_t>(b[e]);
    return bits;
}

// The shape of the outputs of a group kept in part: element count, the elements that vary (a
// bit each, the first element in the lowest bit) and how many vary. Fixed at compile time for the
// common shapes (a point's or vector's x and y in a plane, a rotation about one axis, the first two
// of a joint's five constraints, a frame's force and moment in a plane, its axes turned in a
// plane, and outputs whose elements all vary, such as a joint's coordinate where it shares
// places), so that their copies and compares are a few moves, else read at run time.
template <int K, std::uint32_t M> struct FixedPartShape {
    static constexpr int Count() { return K; }
    static constexpr std::uint32_t Mask() { return M; }
    static constexpr int Vary() { return std::popcount(M); }
};
struct VaryingPartShape {
    int count;
    std::uint32_t mask;
    int vary;
    int Count() const { return count; }
    std::uint32_t Mask() const { return mask; }
    int Vary() const { return vary; }
};

// Whether the elements that vary of a fixed shape lie next to each other.
template <typename Shape> constexpr bool StretchOf() {
    if constexpr (std::is_same_v<Shape, VaryingPartShape>) {
        return false;
    } else {
        constexpr std::uint32_t m = Shape::Mask() >> std::countr_zero(Shape::Mask());
        return (m & (m + 1)) == 0;
    }
}
template <typename Shape> constexpr bool kIsStretch = StretchOf<Shape>();

// Whether element e is one of the mask's.
constexpr bool Varies(std::uint32_t mask, std::size_t e) {
    return ((mask >> e) & 1U) != 0;
}

// The zeros that the kept rows of +0.0 alone of outputs kept whole compare with.
constexpr double kZeroPartElements[KivOutputFolder::kMostPartElements] = {};

// Makes room for `added` more elements at the end of the list, growing it by half at least.
template <typename T> void ReserveForAdded(std::vector<T>& list, std::size_t added) {
    const std::size_t needed = list.size() + added;
    if (list.capacity() < needed)
        list.reserve(std::max(list.capacity() * 3 / 2, needed));
}

// The numbers of a row of `count` numbers rounded up to whole cache lines.
constexpr std::size_t RowOfWholeLines(std::size_t count) {
    constexpr std::size_t kLineNumbers = kRowLine / sizeof(double);
    return (count + kLineNumbers - 1) / kLineNumbers * kLineNumbers;
}

template <typename Work> void WithPartShape(int count, std::uint32_t mask, int vary, Work&& work) {
    const auto is = [&](int k, std::uint32_t m) { return count == k && mask == m; };
    if (is(3, 0b011))
        work(FixedPartShape<3, 0b011>{});
    else if (is(3, 0b001))
        work(FixedPartShape<3, 0b001>{});
    else if (is(3, 0b100))
        work(FixedPartShape<3, 0b100>{});
    else if (is(5, 0b00011))
        work(FixedPartShape<5, 0b00011>{});
    else if (is(6, 0b011011))
        work(FixedPartShape<6, 0b011011>{});
    else if (is(6, 0b011111))
        work(FixedPartShape<6, 0b011111>{});
    else if (is(6, 0b000100))
        work(FixedPartShape<6, 0b000100>{});
    else if (is(6, 0b100100))
        work(FixedPartShape<6, 0b100100>{});
    else if (is(6, 0b111100))
        work(FixedPartShape<6, 0b111100>{});
    else if (is(1, 0b1))
        work(FixedPartShape<1, 0b1>{});
    else if (is(3, 0b111))
        work(FixedPartShape<3, 0b111>{});
    else if (is(5, 0b11111))
        work(FixedPartShape<5, 0b11111>{});
    else if (is(6, 0b111111))
        work(FixedPartShape<6, 0b111111>{});
    else if (is(9, 0b111111111))
        work(FixedPartShape<9, 0b111111111>{});
    else if (is(9, 0b100011011))
        work(FixedPartShape<9, 0b100011011>{});
    else if (is(9, 0b000011011))
        work(FixedPartShape<9, 0b000011011>{});
    else if (is(5, 0b00111))
        work(FixedPartShape<5, 0b00111>{});
    else if (is(5, 0b00001))
        work(FixedPartShape<5, 0b00001>{});
    else
        work(VaryingPartShape{count, mask, vary});
}

} // namespace

void KivOutputFolder::RecordRow(int row) {
    // The rows kept as one first: an output whose row differs records into its storage from this
    // row on, through the plan noted again.
    if (m_keptLeft > 0 || m_repeatsLeft > 0)
        RecordKeptRow(row);
    // The places noted hold while no real-number storage has moved or changed size since. Rows
    // held by the plan before reach the storage first.
    if (!m_recordPlanValid || m_recordPlanMoves != AFloatData::GetStorageMoveCount()) {
        WriteHeldRows();
        BuildRecordPlan();
    }
    if (row < 0 || row >= m_recordPlanRows) {
        WriteHeldRows();
        RecordCheckedRow(row);
        return;
    }
    // The runs held back come first. Rows held before reach the storage before a row is written
    // through.
    std::size_t firstRun = 0;
    if (const ADataLock* lock = LockToHoldUnder()) {
        HoldRow(row, *lock);
        firstRun = m_heldRuns;
    } else if (m_heldMask != 0) {
        WriteHeldRows();
    }
    // The outputs' rows lie far apart in memory: what the copies a few places ahead in their run
    // touch is asked for early, so that the waits overlap.
    constexpr std::uint32_t kAhead = 8;
    const RecordCopy* copies = m_recordCopies.data();
    for (std::size_t r = firstRun; r < m_recordRuns.size(); ++r) {
        const RecordRun& run = m_recordRuns[r];
        const int count = run.count;
        if (count == 0) {
            for (std::uint32_t i = run.begin; i < run.end; ++i)
                m_recordOwners[i]->RecordRow(row);
            continue;
        }
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * count;
        if (run.stride != 0) {
            CopyStridedRun(run, offset);
            continue;
        }
        for (std::uint32_t i = run.begin; i < std::min(run.begin + kAhead, run.end); ++i) {
            __builtin_prefetch(copies[i].source);
            __builtin_prefetch(copies[i].target + offset, 1);
        }
        // The copies with one kAhead places on, then the last ones, so that the loop that does most
        // of them asks nothing but where the next copy goes.
        const auto copyAll = [&](auto copy) {
            const RecordCopy* at = copies + run.begin;
            const RecordCopy* const end = copies + run.end;
            const RecordCopy* const lastAhead = run.end - run.begin > kAhead ? end - kAhead : at;
#pragma GCC unroll 4
            for (; at < lastAhead; ++at) {
                __builtin_prefetch(at[kAhead].source);
                __builtin_prefetch(at[kAhead].target + offset, 1);
                copy(at->source, at->target + offset);
            }
            for (; at < end; ++at)
                copy(at->source, at->target + offset);
        };
        // The common counts (scalars, vectors, joint coordinates, a frame's force and moment, axes)
        // copy without a loop of their own.
        WithCount(count, [&](auto fixed) {
            copyAll([fixed](const double* from, double* to) { CopyCounted(fixed, from, to); });
        });
    }
}

void KivOutputFolder::CopyStridedRun(const RecordRun& run, std::ptrdiff_t offset) {
    // As the copies of any run, with the targets found from the first: the row reads the sources'
    // addresses in order and nothing else of the plan.
    constexpr std::uint32_t kAhead = 8;
    const std::uint32_t n = run.end - run.begin;
    const std::ptrdiff_t stride = run.stride;
    double* const first = m_recordCopies[run.begin].target + offset;
    WithRecordSources([&](auto sources) {
        const auto* const list = sources.list + run.begin;
        for (std::uint32_t i = 0; i < std::min(kAhead, n); ++i) {
            __builtin_prefetch(sources.Of(list + i));
            __builtin_prefetch(first + static_cast<std::ptrdiff_t>(i) * stride, 1);
        }
        WithCount(run.count, [&](auto count) {
            double* to = first;
            const auto* at = list;
            const auto* const end = list + n;
            const auto* const lastAhead = n > kAhead ? end - kAhead : at;
            const std::ptrdiff_t ahead = static_cast<std::ptrdiff_t>(kAhead) * stride;
#pragma GCC unroll 4
            for (; at < lastAhead; ++at, to += stride) {
                __builtin_prefetch(sources.Of(at + kAhead));
                __builtin_prefetch(to + ahead, 1);
                CopyCounted(count, sources.Of(at), to);
            }
            for (; at < end; ++at, to += stride)
                CopyCounted(count, sources.Of(at), to);
        });
    });
}

void KivOutputFolder::HoldRows(bool on) {
    if (!on)
        WriteHeldRows();
    m_holdRows = on;
    m_holdAlways = on;
    // The plan notes again which rows are held.
    InvalidateRecordPlan();
}

namespace {

// Writes the group of kHeldRows rows of one output (count() elements each, row-major in the held
// rows, `width` apart) to its storage at `to`, which holds them one after another: whole cache
// lines where the group starts on one, which the writes fill without waiting for the old lines
// as long as the lines stay ahead of them. With kFreshLast, the group's last row is read from
// `fresh` (the output's own elements) instead of the held rows.
template <bool kFreshLast, typename Count>
inline void WriteGroup(Count count, const double* held, std::size_t width, double* to, const double* fresh) {
    const int k = count();
    constexpr int kFromHeld = KivOutputFolder::kHeldRows - (kFreshLast ? 1 : 0);
    for (int r = 0; r < kFromHeld; ++r)
        CopyCounted(count, held + static_cast<std::size_t>(r) * width,
                    to + static_cast<std::ptrdiff_t>(r) * k);
    if constexpr (kFreshLast)
        CopyCounted(count, fresh, to + static_cast<std::ptrdiff_t>(kFromHeld) * k);
}

// As WriteGroup, for a count fixed at compile time, with stores that go around the caches: each
// line of the group is written whole, so that the processor neither reads the old line from
// memory first nor keeps the new one where the step's own data would be. `to` lies on 16 bytes.
template <bool kFreshLast, int K>
inline void StreamGroup(FixedCount<K>, const double* held, std::size_t width, double* to,
                        const double* fresh) {
#if defined(__SSE2__)
    constexpr int kRows = KivOutputFolder::kHeldRows;
    static_assert(kRows * K % 2 == 0, "a group streams in pairs of numbers");
    // The t-th number of the group: row t / K, element t % K.
    const auto at = [&](int t) {
        const int r = t / K;
        const int e = t % K;
        return kFreshLast && r == kRows - 1 ? fresh[e] : held[static_cast<std::size_t>(r) * width + e];
    };
#pragma GCC unroll 64
    for (int t = 0; t < kRows * K; t += 2)
        _mm_stream_pd(to + t, _mm_set_pd(at(t + 1), at(t)));
#else
    WriteGroup<kFreshLast>(FixedCount<K>{}, held, width, to, fresh);
#endif
}

// Whether the count is one that StreamGroup takes.
template <typename Count> constexpr bool kStreamable = Count::kFixed;

} // namespace

void KivOutputFolder::WriteHeld() {
    if (m_heldMask != 0 && m_heldMask != kWholeGroup) {
        // The group's rows that follow are written at once; after readers that come within a
        // group's rows of the last one that found a group not yet whole (about every row), the
        // next kWrittenThroughRows rows.
        const int last = m_heldBase + static_cast<int>(std::bit_width(m_heldMask)) - 1;
        const bool often = last > m_lastPartlyWrittenRow && last - m_lastPartlyWrittenRow <= kHeldRows;
        m_rowsWrittenThrough = often ? kWrittenThroughRows : m_heldBase + kHeldRows - 1 - last;
        m_lastPartlyWrittenRow = last;
    }
    WriteHeldRows();
}

void KivOutputFolder::HoldRow(int row, const ADataLock& lock) {
    const int base = row - row % kHeldRows;
    if (m_heldMask != 0 && base != m_heldBase)
        WriteHeldGroup();
    if (m_heldMask == 0) {
        // Another thread that takes the lock writes the rows first.
        Note(lock);
        m_heldBase = base;
        m_heldMoves = m_recordPlanMoves;
        // Sized when the plan's width changed; the same buffer serves every group after.
        if (m_heldRows.size() != kHeldRows * m_heldWidth)
            m_heldRows.assign(kHeldRows * m_heldWidth, 0.0);
    }
    // The row that makes its group whole is not held: the group is written at once, that row read
    // from the outputs' own elements. Its held row would be written and read back through memory
    // for nothing.
    const std::uint32_t bit = 1U << (row - base);
    if ((m_heldMask | bit) == kWholeGroup && m_heldMask != kWholeGroup) {
        WriteHeldGroup(row - base);
        return;
    }
    // The sources lie far apart: those of the copies a few places ahead are asked for early. The
    // held row is written in order, which the processor fetches ahead on its own. Of the plan, the
    // row reads only the sources' addresses.
    constexpr std::uint32_t kAhead = 8;
    const auto n = static_cast<std::uint32_t>(m_recordSources.size());
    double* to = m_heldRows.data() + static_cast<std::size_t>(row - base) * m_heldWidth;
    WithRecordSources([&](auto sources) {
        for (std::size_t runIndex = 0; runIndex < m_heldRuns; ++runIndex) {
            const RecordRun& run = m_recordRuns[runIndex];
            WithCount(run.count, [&](auto count) {
                // The copies with a source kAhead places on, then the last few without; the loops
                // step through the sources, so that a copy asks nothing but its source.
                const std::uint32_t ahead = n > kAhead ? std::min(run.end, n - kAhead) : 0;
                const auto* at = sources.list + run.begin;
                const auto* const lastAhead = sources.list + std::max(run.begin, ahead);
                const auto* const end = sources.list + run.end;
#pragma GCC unroll 4
                for (; at < lastAhead; ++at, to += count()) {
                    __builtin_prefetch(sources.Of(at + kAhead));
                    CopyCounted(count, sources.Of(at), to);
                }
                for (; at < end; ++at, to += count())
                    CopyCounted(count, sources.Of(at), to);
            });
        }
    });
    m_heldMask |= bit;
}

void KivOutputFolder::WriteHeldGroup(int freshRow) {
    const std::uint32_t mask = m_heldMask | (freshRow >= 0 ? 1U << freshRow : 0U);
    m_heldMask = 0;
    int last = kHeldRows - 1;
    while ((mask & (1U << last)) == 0)
        --last;
    // Storage that moved since the rows were held: each output's rows are looked up again, and the
    // held rows that no longer fit them are dropped. (A fresh row comes with a plan noted for it:
    // nothing moved.)
    const bool moved = m_heldMoves != AFloatData::GetStorageMoveCount();
    const double* held = m_heldRows.data();
    const RecordCopy* copies = m_recordCopies.data();
    const std::ptrdiff_t base = m_heldBase;
    const std::size_t width = m_heldWidth;
    // The storage of the held outputs: their rows (the fewest of any copy) of the held width.
    const bool stream =
        static_cast<std::size_t>(m_recordPlanRows) * width * sizeof(double) >= m_leastStreamedBytes;
    constexpr std::uint32_t kAhead = 8;
    WithRecordSources([&](auto sources) {
        for (std::size_t runIndex = 0; runIndex < m_heldRuns; ++runIndex) {
            const RecordRun& run = m_recordRuns[runIndex];
            WithCount(run.count, [&](auto count) {
                const int k = count();
                if (mask == kWholeGroup && !moved && run.stride != 0 &&
                    (freshRow < 0 || freshRow == kHeldRows - 1)) {
                    // A whole group of a run whose rows lie one distance apart: the groups are found
                    // from the first, and of the plan only the sources are read, for a fresh last row
                    // (the common case, rows recorded in order; other fresh rows take the loop below).
                    const std::ptrdiff_t stride = run.stride;
                    const std::uint32_t n = run.end - run.begin;
                    const auto* const from = sources.list + run.begin;
                    double* to = copies[run.begin].target + base * k;
                    // Groups far larger than the caches go around them, where the rows start on 16
                    // bytes.
                    bool around = false;
                    if constexpr (kStreamable<decltype(count)>)
                        around = stream && stride % 2 == 0 && reinterpret_cast<std::uintptr_t>(to) % 16 == 0;
                    const auto writeAll = [&](auto fresh) {
                        constexpr bool kFresh = decltype(fresh)::value;
                        if constexpr (kStreamable<decltype(count)>) {
                            if (around) {
                                for (std::uint32_t j = 0; j < n; ++j, held += k, to += stride) {
                                    if (j + kAhead < n && kFresh)
                                        __builtin_prefetch(sources.Of(from + j + kAhead));
                                    StreamGroup<kFresh>(count, held, width, to,
                                                        kFresh ? sources.Of(from + j) : nullptr);
                                }
                                return;
                            }
                        }
                        for (std::uint32_t j = 0; j < n; ++j, held += k, to += stride) {
                            // The groups lie far apart: the one a few copies ahead is asked for early.
                            if (j + kAhead < n) {
                                __builtin_prefetch(to + static_cast<std::ptrdiff_t>(kAhead) * stride, 1);
                                if constexpr (kFresh)
                                    __builtin_prefetch(sources.Of(from + j + kAhead));
                            }
                            WriteGroup<kFresh>(count, held, width, to,
                                               kFresh ? sources.Of(from + j) : nullptr);
                        }
                    };
                    if (freshRow >= 0)
                        writeAll(std::true_type{});
                    else
                        writeAll(std::false_type{});
#if defined(__SSE2__)
                    // The streamed lines reach memory before anything after them.
                    if (around)
                        _mm_sfence();
#endif
                    return;
                }
                for (std::uint32_t i = run.begin; i < run.end; ++i, held += k) {
                    if (i + kAhead < run.end)
                        __builtin_prefetch(copies[i + kAhead].target + base * k, 1);
                    double* column = copies[i].target;
                    if (moved) {
                        KivOutputFloat* output = m_recordOwners[i];
                        auto* rows = &output->StoredData();
                        column = rows != nullptr && output->GetVariableElementCount() == k &&
                                         rows->GetCount() >= (base + last + 1) * k
                                     ? rows->DoubleElements()
                                     : nullptr;
                        if (column == nullptr)
                            continue;
                    }
                    double* to = column + base * k;
                    for (int r = 0; r <= last; ++r) {
                        if ((mask & (1U << r)) == 0)
                            continue;
                        const double* row =
                            r == freshRow ? sources[i] : held + static_cast<std::size_t>(r) * width;
                        CopyCounted(count, row, to + r * k);
                    }
                }
            });
        }
    });
}

void KivOutputFolder::RecordCheckedRow(int row) {
    for (const RecordEntry& entry : m_recordPlan) {
        // A row outside the storage records through the output, which reports it.
        if (entry.sourceElements == nullptr || row < 0 || row >= entry.rows) {
            entry.output->RecordRow(row);
            continue;
        }
        CopyRow(entry.sourceElements, entry.targetElements + static_cast<std::ptrdiff_t>(row) * entry.count,
                entry.count);
    }
}

// --- Rows kept as one ------------------------------------------------------------------------------

void KivOutputFolder::KeepConstantRows(bool on) {
    if (!on)
        WriteKeptRows();
    m_keepConstant = on;
}

void KivOutputFolder::StartKeptRows(const std::vector<KivOutputFloat*>& candidates) {
    m_wholePlan.valid = false;
    m_sharePlan.valid = false;
    m_repeatPlan.valid = false;
    // The candidates come by element count; each group of one count is put in address order.
    m_kept.reserve(candidates.size());
    int rows = -1;
    std::size_t values = 0;
    const auto closeGroup = [this] {
        if (!m_keptGroups.empty())
            std::sort(m_kept.begin() + m_keptGroups.back().begin, m_kept.end(),
                      [](const KeptOutput& a, const KeptOutput& b) { return a.output < b.output; });
    };
    for (KivOutputFloat* output : candidates) {
        const AData* data = output->GetVariable()->GetData();
        const auto* source = IsFloatData(data) ? static_cast<const AFloatData*>(data) : nullptr;
        const AFloatData& stored = output->StoredData();
        const int count = source != nullptr ? source->GetCount() : 0;
        if (count == 0 || source->DoubleElements() == nullptr || stored.DoubleElements() == nullptr ||
            stored.GetCount() % count != 0)
            continue;
        // Every output of the folder has the abscissa's rows.
        const int outputRows = stored.GetCount() / count;
        if (rows < 0)
            rows = outputRows;
        if (outputRows != rows || rows < 2)
            continue;
        const auto at = static_cast<std::uint32_t>(m_kept.size());
        if (m_keptGroups.empty() || m_keptGroups.back().count != count) {
            closeGroup();
            m_keptGroups.push_back(KeptGroup{at, at, count, values});
        }
        m_keptGroups.back().end = at + 1;
        values += static_cast<std::size_t>(count);
        m_kept.push_back(KeptOutput{source->DoubleElements(), reinterpret_cast<std::uintptr_t>(output)});
        output->SetRowsKept(true);
    }
    closeGroup();
    if (m_kept.empty()) {
        PruneKeptOutputs();
        return;
    }
    // The kept rows are made at the first row recorded.
    m_keptValueCount = values;
    m_keptRows.assign((static_cast<std::size_t>(rows) + 63) / 64, 0);
    m_keptRowCount = rows;
    m_keepInPart = values * static_cast<std::size_t>(rows) * sizeof(double) >= m_leastBytesKeptInPart;
    m_keptRowsRecorded = 0;
    m_keptLeft = m_kept.size();
    m_keptMoves = AFloatData::GetStorageMoveCount();
}

void KivOutputFolder::RecordKeptRow(int row) {
    if (m_keptMoves != AFloatData::GetStorageMoveCount())
        NoteKeptSources();
    if (m_keptLeft == 0 && m_repeatsLeft == 0)
        return;
    // A row outside the storage records through the outputs, which report it.
    if (row < 0 || row >= m_keptRowCount) {
        WriteKeptRows();
        return;
    }
    const bool first = m_keptRowsRecorded == 0;
    if (first && m_keptValues.size() != m_keptValueCount)
        m_keptValues.assign(m_keptValueCount, 0.0);
    std::uint64_t& word = m_keptRows[static_cast<std::size_t>(row) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (row % 64);
    if ((word & bit) == 0) {
        word |= bit;
        ++m_keptRowsRecorded;
    }
    m_keptChanged.clear();
    if (first) {
        m_wholePlan.valid = false;
        const KeptOutput* kept = m_kept.data();
        for (KeptGroup& group : m_keptGroups) {
            WithCount(group.count, [&](auto count) {
                const auto k = static_cast<std::size_t>(count());
                double* values = m_keptValues.data() + group.firstValue;
                // An output written out before the first row compares its own kept row from now on.
                for (std::uint32_t i = group.begin; i < group.end; ++i, values += k) {
                    if ((kept[i].output & kWrittenOut) != 0)
                        m_kept[i].source = values;
                    else
                        CopyCounted(count, kept[i].source, values);
                }
                // The kept rows stay as they are from now on: a group whose rows are all zeros
                // compares with zeros alone (the outputs written out as well, whose rows are theirs).
                const double* rows = m_keptValues.data() + group.firstValue;
                group.zeros = group.varyCount == 0 && k <= static_cast<std::size_t>(kMostPartElements) &&
                              std::all_of(rows, rows + (group.end - group.begin) * k, [](double value) {
                                  return std::bit_cast<std::uint64_t>(value) == 0;
                              });
            });
        }
    } else {
        // The sources lie far apart: those a few places ahead are asked for early. The kept rows
        // compared with are few, shared by the outputs alike, or lie one after another, which the
        // processor fetches ahead on its own.
        NoteWholePlan();
        const auto compareRuns = [&](auto sources) {
            constexpr std::size_t kAhead = 8;
            const std::size_t n = m_wholePlan.sources.size();
            for (const WholeRun& run : m_wholePlan.runs) {
                const auto compareRun = [&](auto count, auto stepping) {
                    const auto k = static_cast<std::size_t>(count());
                    // One compare of the whole row's bytes: a NaN equals its own bits, -0.0 differs
                    // from 0.0. The outputs with a source kAhead places on (of the whole plan), then
                    // the last few without.
                    const double* against = run.against;
                    const auto differs = [&](const auto* at) {
                        if (std::memcmp(sources.Of(at), against, k * sizeof(double)) != 0) [[unlikely]]
                            m_keptChanged.push_back(
                                m_wholePlan.places[static_cast<std::size_t>(at - sources.list)]);
                        if constexpr (decltype(stepping)::value)
                            against += run.step;
                    };
                    const auto* at = sources.list + run.begin;
                    const auto* const end = sources.list + run.end;
                    const auto* const lastAhead =
                        sources.list +
                        std::max<std::size_t>(run.begin,
                                              n > kAhead ? std::min<std::size_t>(run.end, n - kAhead) : 0);
#pragma GCC unroll 4
                    for (; at < lastAhead; ++at) {
                        __builtin_prefetch(sources.Of(at + kAhead));
                        differs(at);
                    }
                    for (; at < end; ++at)
                        differs(at);
                };
                WithCount(run.count, [&](auto count) {
                    if (run.step == 0)
                        compareRun(count, std::false_type{});
                    else
                        compareRun(count, std::true_type{});
                });
            }
        };
        if (m_wholePlan.nearSources.size() != m_wholePlan.sources.size()) [[unlikely]]
            compareRuns(WideRecordSources{m_wholePlan.sources.data()});
        else
            compareRuns(NearRecordSources{m_wholePlan.nearSources.data(),
                                          reinterpret_cast<std::intptr_t>(m_partZeros.data())});
        // The runs of a group take its outputs by their kept rows: the places found come in the
        // order of m_kept.
        if (!m_keptChanged.empty()) [[unlikely]]
            std::sort(m_keptChanged.begin(), m_keptChanged.end());
    }
    if (!first && !m_keptVaryingRows.empty()) {
        if (!m_partPlanValid)
            BuildPartPlan();
        const auto recordRuns = [&](auto wide) {
            for (const PartRun& run : m_partRuns) {
                // A room let go holds the runs of outputs no longer kept only.
                const VaryingRows& rows = m_keptVaryingRows[run.block];
                if (rows.rows != nullptr)
                    RecordPartRun<decltype(wide)::value>(run, rows.rows + static_cast<std::size_t>(row) *
                                                                              rows.stride);
            }
        };
        if (m_partWide) [[unlikely]]
            recordRuns(std::true_type{});
        else
            recordRuns(std::false_type{});
        // The outputs that share others' places and differ from them now take places of their own.
        if (m_sharesLeft > 0)
            RecordSharedRow(row);
    }
    // The repeating outputs that differ from the outputs they repeat join the changed ones where
    // those are kept in part.
    if (m_repeatsLeft > 0)
        RecordRepeatedRow();
    if (m_keptChanged.empty())
        return;
    // The plan of the outputs kept whole is made again at the next row.
    m_wholePlan.valid = false;
    KeepRepeatedRows(m_keptChanged);
    KeepUnchangedParts(m_keptChanged, row);
    if (!m_keptChanged.empty())
        WriteChangedOutputs(m_keptChanged);
    else
        PruneKeptOutputs();
    // Places left among the rows of the elements that vary are recorded around in every row
    // after: while they are a fair part and the run is young, the rows move together.
    if (m_keptVaryingLeft * 8 > m_keptVaryingLive && m_keptRowsRecorded * 2 <= m_keptRowCount)
        GatherVaryingRows();
    else if (m_keptVaryingLeft > 0)
        CloseUpVaryingRows();
}

void KivOutputFolder::NoteWholePlan() {
    WholePlan& plan = m_wholePlan;
    if (plan.valid && plan.kept == m_kept.data() && plan.keptSize == m_kept.size() &&
        plan.values == m_keptValues.data() && plan.groups == m_keptGroups.size())
        return;
    // The plan's lists keep their room: made again after a change, they take no memory but where
    // they grow.
    std::size_t live = 0;
    for (const KeptGroup& group : m_keptGroups) {
        if (group.varyCount != 0)
            break;
        live += KeptLeftIn(group);
    }
    plan.sources.clear();
    plan.nearSources.clear();
    plan.places.clear();
    plan.runs.clear();
    plan.sources.reserve(live);
    plan.nearSources.reserve(live);
    plan.places.reserve(live);
    bool near = true;
    // The groups kept in part come last; they record through their own plan. An output no longer
    // kept compares its own kept row: it is left out.
    for (const KeptGroup& group : m_keptGroups) {
        if (group.varyCount != 0)
            break;
        const auto k = static_cast<std::size_t>(group.count);
        const double* values = m_keptValues.data() + group.firstValue;
        // The last few kept rows of the group that differ from each other: a row alike bit for bit
        // with one of them compares with that one (a model's outputs kept whole mostly hold a few
        // rows between them, which a row then reads once).
        constexpr std::size_t kAlikeRows = 4;
        std::array<const double*, kAlikeRows> alike{};
        std::size_t alikeCount = 0;
        const auto againstOf = [&](const double* row) -> const double* {
            if (group.zeros || (k <= static_cast<std::size_t>(kMostPartElements) &&
                                std::all_of(row, row + k, [](double value) {
                                    return std::bit_cast<std::uint64_t>(value) == 0;
                                })))
                return kZeroPartElements;
            const std::size_t seen = std::min(alikeCount, kAlikeRows);
            for (std::size_t a = 0; a < seen; ++a)
                if (std::memcmp(alike[a], row, k * sizeof(double)) == 0)
                    return alike[a];
            alike[alikeCount++ % kAlikeRows] = row;
            return row;
        };
        plan.sorting.clear();
        for (std::uint32_t i = group.begin; i < group.end; ++i, values += k) {
            if ((m_kept[i].output & kWrittenOut) == 0)
                plan.sorting.emplace_back(againstOf(values), i);
        }
        // The outputs of one kept row together: a run reads nothing of its outputs but where their
        // elements lie.
        std::sort(plan.sorting.begin(), plan.sorting.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? std::less<const double*>{}(a.first, b.first) : a.second < b.second;
        });
        // Outputs whose kept rows are their own lie one after another in the kept rows, in the
        // order of their places: a run takes them, one row after the other.
        const std::size_t firstRun = plan.runs.size();
        for (const auto& [against, i] : plan.sorting) {
            const auto at = static_cast<std::uint32_t>(plan.sources.size());
            WholeRun* last = plan.runs.size() == firstRun ? nullptr : &plan.runs.back();
            const std::size_t length = last != nullptr ? last->end - last->begin : 0;
            if (last != nullptr && length == 1 && last->step == 0 && against == last->against + k)
                last->step = k;
            if (last == nullptr || against != last->against + length * last->step)
                plan.runs.push_back(WholeRun{at, at, group.count, against});
            ++plan.runs.back().end;
            plan.sources.push_back(m_kept[i].source);
            plan.places.push_back(i);
            std::int32_t numbers = 0;
            near = near && NearPartZeros(m_kept[i].source, numbers);
            if (near)
                plan.nearSources.push_back(numbers);
        }
    }
    if (!near)
        plan.nearSources.clear();
    plan.kept = m_kept.data();
    plan.keptSize = m_kept.size();
    plan.values = m_keptValues.data();
    plan.groups = m_keptGroups.size();
    plan.valid = true;
}

void KivOutputFolder::BuildPartPlan() {
    // The plan's lists are made anew in their exact sizes: they stay as they are for many rows.
    const auto planned = [this](const KeptGroup& group) {
        return group.varyCount != 0 && m_keptVaryingRows[group.varyBlock].rows != nullptr;
    };
    std::size_t copyCount = 0;
    std::size_t constantCount = kMostPartElements;
    for (const KeptGroup& group : m_keptGroups) {
        if (!planned(group))
            continue;
        const std::size_t copies = KeptLeftIn(group);
        copyCount += copies;
        constantCount += copies * KeptElementsOf(group);
    }
    std::vector<PartRun>().swap(m_partRuns);
    std::vector<PartCopy>().swap(m_partCopies);
    std::vector<const double*>().swap(m_partSources);
    std::vector<std::uint32_t>().swap(m_partPlaces);
    std::vector<double>().swap(m_partConstants);
    m_partWide = false;
    m_partCopies.reserve(copyCount);
    m_partSources.reserve(copyCount);
    m_partPlaces.reserve(copyCount);
    m_partConstants.reserve(constantCount);
    // The kept elements of an output that no longer records in its run: as many zeros as any
    // output has kept elements, which its zero elements equal.
    m_partConstants.assign(kMostPartElements, 0.0);
    for (KeptGroup& group : m_keptGroups) {
        group.planRun = kNoPartRun;
        if (planned(group))
            AppendPartRun(group);
    }
    m_partPlanValid = true;
}

void KivOutputFolder::SetMostPartSourceReach(std::size_t bytes) {
    m_mostPartSourceReach = std::min(bytes, kMostPartSourceReach);
    // The plans note their sources again at the next row.
    m_partPlanValid = false;
    m_sharePlan.valid = false;
    m_repeatPlan.valid = false;
    m_wholePlan.valid = false;
    NoteNearRecordSources(0);
}

std::size_t KivOutputFolder::KeptLeftIn(const KeptGroup& group) const {
    std::size_t left = 0;
    for (std::uint32_t i = group.begin; i < group.end; ++i)
        if ((m_kept[i].output & kWrittenOut) == 0)
            ++left;
    return left;
}

std::size_t KivOutputFolder::KeptElementsOf(const KeptGroup& group) {
    std::size_t kept = 0;
    for (std::size_t e = 0; e < static_cast<std::size_t>(group.count); ++e)
        if (!Varies(group.varyMask, e))
            ++kept;
    return kept;
}

bool KivOutputFolder::HasZeroKeptElements(std::uint32_t place, const KeptGroup& group) const {
    const auto k = static_cast<std::size_t>(group.count);
    const double* values = m_keptValues.data() + group.firstValue + (place - group.begin) * k;
    for (std::size_t e = 0; e < k; ++e)
        if (!Varies(group.varyMask, e) && std::bit_cast<std::uint64_t>(values[e]) != 0)
            return false;
    return true;
}

void KivOutputFolder::AppendPartRun(KeptGroup& group) {
    // The outputs whose kept elements are all +0.0 first: they all read the same few zeros, and
    // the others' kept elements follow each other as their copies do.
    PartRun run{static_cast<std::uint32_t>(m_partCopies.size()),
                0,
                0,
                group.count,
                group.varyMask,
                group.varyCount,
                group.varyBlock,
                static_cast<std::uint32_t>(m_partConstants.size())};
    for (std::uint32_t i = group.begin; i < group.end; ++i)
        if ((m_kept[i].output & kWrittenOut) == 0 && HasZeroKeptElements(i, group))
            AppendPartCopy(i, group);
    run.nonZero = static_cast<std::uint32_t>(m_partCopies.size());
    const auto k = static_cast<std::size_t>(group.count);
    for (std::uint32_t i = group.begin; i < group.end; ++i) {
        if ((m_kept[i].output & kWrittenOut) != 0 || HasZeroKeptElements(i, group))
            continue;
        AppendPartCopy(i, group);
        const double* values = m_keptValues.data() + group.firstValue + (i - group.begin) * k;
        for (std::size_t e = 0; e < k; ++e)
            if (!Varies(group.varyMask, e))
                m_partConstants.push_back(values[e]);
    }
    run.end = static_cast<std::uint32_t>(m_partCopies.size());
    // A group whose outputs all left has no run: a row would look its shape up for nothing.
    if (run.end == run.begin)
        return;
    group.planRun = static_cast<std::uint32_t>(m_partRuns.size());
    m_partRuns.push_back(run);
}

void KivOutputFolder::AppendPartCopy(std::uint32_t place, const KeptGroup& group) {
    const double* source = m_kept[place].source;
    std::int32_t numbers = 0;
    if (!NearPartZeros(source, numbers))
        m_partWide = true;
    m_partCopies.push_back(PartCopy{
        numbers, static_cast<std::uint32_t>(m_keptVarying[place] - m_keptVaryingRows[group.varyBlock].rows)});
    m_partSources.push_back(source);
    m_partPlaces.push_back(place);
}

void KivOutputFolder::ZeroPartCopy(std::size_t j, const PartRun& run) {
    m_partCopies[j] = PartCopy{0, static_cast<std::uint32_t>(m_keptVaryingRows[run.block].spare)};
    m_partSources[j] = m_partZeros.data();
    if (j < run.nonZero)
        return;
    // Its own kept elements become zeros, which its zero elements equal.
    const auto kept = static_cast<std::size_t>(run.count - run.vary);
    double* constants = m_partConstants.data() + run.constants + (j - run.nonZero) * kept;
    std::fill(constants, constants + kept, 0.0);
}

template <bool kWide> void KivOutputFolder::RecordPartRun(const PartRun& run, double* rowBase) {
    constexpr std::ptrdiff_t kAhead = 8;
    const PartCopy* const copies = m_partCopies.data();
    const double* const* const sources = m_partSources.data();
    const auto zeros = reinterpret_cast<std::intptr_t>(m_partZeros.data());
    const double* const constants = m_partConstants.data();
    WithPartShape(run.count, run.mask, run.vary, [&, rowBase, constants](auto shape) {
        const auto k = static_cast<std::size_t>(shape.Count());
        const std::uint32_t mask = shape.Mask();
        const auto kept = static_cast<std::size_t>(shape.Count() - shape.Vary());
        const auto sourceOf = [copies, sources, zeros](const PartCopy* at) {
            if constexpr (kWide)
                return sources[at - copies];
            else
                return reinterpret_cast<const double*>(zeros +
                                                       static_cast<std::intptr_t>(at->source) *
                                                           static_cast<std::intptr_t>(sizeof(double)));
        };
        // The bits in which an output's kept elements differ from their row, all of them or-ed.
        // The element loops are written out, so that for a fixed shape the elements kept and
        // those that vary are known without a test.
        const auto differs = [k, mask](const double* source, const double* row) {
            std::uint64_t bits = 0;
#pragma GCC unroll 16
            for (std::size_t e = 0, c = 0; e < k; ++e)
                if (!Varies(mask, e))
                    bits |= std::bit_cast<std::uint64_t>(source[e]) ^ std::bit_cast<std::uint64_t>(row[c++]);
            return bits;
        };
        // The elements that vary are copied whatever the others do: an output whose kept elements
        // differ takes more elements that vary (KeepUnchangedParts), whose row this is taken from
        // its variable. The row's places and the kept elements lie one after another: the processor
        // fetches them ahead on its own. The run's outputs are looked at one by one only where
        // some differ.
        std::uint64_t any = 0;
        const auto record = [&any, shape, k, mask, rowBase,
                             differs](const PartCopy& copy, const double* source, const double* row) {
            double* to = rowBase + copy.slot;
            if constexpr (kIsStretch<decltype(shape)>) {
                // Elements next to each other: one copy of their bytes.
                std::memcpy(to, source + std::countr_zero(shape.Mask()),
                            static_cast<std::size_t>(shape.Vary()) * sizeof(double));
            } else {
#pragma GCC unroll 16
                for (std::size_t e = 0, c = 0; e < k; ++e)
                    if (Varies(mask, e))
                        to[c++] = source[e];
            }
            any |= differs(source, row);
        };
        // Each part with a source kAhead places on (of the whole run), then the last few without:
        // the outputs of kept elements all +0.0 compare with the zeros, the others each with its
        // own kept elements, one after another (`step` numbers apart).
        const PartCopy* const end = copies + run.end;
        const PartCopy* const lastAhead = run.end - run.begin > kAhead ? end - kAhead : copies + run.begin;
        const auto recordPart = [&](const PartCopy* at, const PartCopy* const to, const double* row,
                                    auto step) {
            const PartCopy* const ahead = std::max(at, std::min(to, lastAhead));
#pragma GCC unroll 4
            for (; at < ahead; ++at, row += step()) {
                __builtin_prefetch(sourceOf(at + kAhead));
                record(*at, sourceOf(at), row);
            }
            for (; at < to; ++at, row += step())
                record(*at, sourceOf(at), row);
        };
        const PartCopy* const nonZero = copies + run.nonZero;
        const double* const nonZeroRows = constants + run.constants;
        // Most runs hold one part only.
        if (run.nonZero != run.begin)
            recordPart(copies + run.begin, nonZero, constants, FixedCount<0>{});
        if (run.end != run.nonZero) {
            if constexpr (std::is_same_v<decltype(shape), VaryingPartShape>)
                recordPart(nonZero, end, nonZeroRows, [kept] { return kept; });
            else
                recordPart(nonZero, end, nonZeroRows,
                           FixedCount<decltype(shape)::Count() - decltype(shape)::Vary()>{});
        }
        if (any == 0) [[likely]]
            return;
        // The places that differ in the order of m_kept: those of both parts merged.
        const auto first = static_cast<std::ptrdiff_t>(m_keptChanged.size());
        std::ptrdiff_t middle = first;
        for (const PartCopy* at = copies + run.begin; at < end; ++at) {
            const auto j = static_cast<std::size_t>(at - copies);
            if (at == nonZero)
                middle = static_cast<std::ptrdiff_t>(m_keptChanged.size());
            const double* row =
                at < nonZero ? constants : nonZeroRows + (at - nonZero) * static_cast<std::ptrdiff_t>(kept);
            if (differs(sourceOf(at), row) != 0)
                m_keptChanged.push_back(m_partPlaces[j]);
        }
        if (nonZero >= end)
            middle = static_cast<std::ptrdiff_t>(m_keptChanged.size());
        std::inplace_merge(m_keptChanged.begin() + first, m_keptChanged.begin() + middle,
                           m_keptChanged.end());
    });
}

void KivOutputFolder::LeaveVaryingRows(const KeptGroup& group, bool holdsPlaces) {
    VaryingRows& rows = m_keptVaryingRows[group.varyBlock];
    const auto v = holdsPlaces ? static_cast<std::size_t>(group.varyCount) : 0;
    m_keptVaryingLive -= v;
    if (--rows.outputs == 0) {
        // The room goes, and the places left in it with it.
        ALentElementBlock::Leave(rows.rows);
        rows.rows = nullptr;
        m_keptVaryingLeft -= rows.left;
        rows.left = 0;
    } else {
        rows.left += v;
        m_keptVaryingLeft += v;
    }
}

void KivOutputFolder::LeavePlacesOf(std::uint32_t place, const KeptGroup& group) {
    m_sharePlan.valid = false;
    if (m_sharesLeft == 0) {
        LeaveVaryingRows(group);
        return;
    }
    const std::uintptr_t output = m_kept[place].output & ~kWrittenOut;
    if (const std::int64_t at = FindSharingOutput(output); at >= 0) {
        m_shares[static_cast<std::size_t>(at)].output |= kWrittenOut;
        --m_sharesLeft;
        LeaveVaryingRows(group, false);
        return;
    }
    SortSharesByOriginal();
    // The outputs that share its places: those noted with it that still do.
    std::vector<std::size_t> sharing;
    const auto note = [&](std::uintptr_t original, std::uintptr_t each) {
        if (original != output)
            return;
        if (const std::int64_t at = FindSharingOutput(each);
            at >= 0 && m_shares[static_cast<std::size_t>(at)].original == output)
            sharing.push_back(static_cast<std::size_t>(at));
    };
    const auto from = std::lower_bound(m_sharesByOriginal.begin(), m_sharesByOriginal.end(),
                                       std::make_pair(output, std::uintptr_t{0}));
    for (auto it = from; it != m_sharesByOriginal.end() && it->first == output; ++it)
        note(it->first, it->second);
    for (const auto& [original, each] : m_sharesByOriginalSince)
        note(original, each);
    // The first that still shares takes the places over; the others share its places from now on.
    SharedPart* heir = nullptr;
    for (const std::size_t at : sharing) {
        SharedPart& share = m_shares[at];
        if ((share.output & kWrittenOut) != 0)
            continue;
        if (heir == nullptr) {
            heir = &share;
            share.output |= kWrittenOut;
            --m_sharesLeft;
            continue;
        }
        share.original = heir->output & ~kWrittenOut;
        share.originalSource = heir->source;
        share.originalFirst = heir->first;
        m_sharesByOriginalSince.emplace_back(share.original, share.output);
    }
    // Those noted since join the others in order once they are a few.
    if (m_sharesByOriginalSince.size() > 64)
        MergeSharesByOriginal(m_sharesByOriginalSince);
    if (heir == nullptr) {
        LeaveVaryingRows(group);
        return;
    }
    // The heir records into the places as it did.
    LeaveVaryingRows(group, false);
}

std::int64_t KivOutputFolder::FindSharingOutput(std::uintptr_t output) const {
    const std::uintptr_t address = output & ~kWrittenOut;
    const auto at = std::lower_bound(
        m_shares.begin(), m_shares.end(), address,
        [](const SharedPart& share, std::uintptr_t value) { return (share.output & ~kWrittenOut) < value; });
    if (at == m_shares.end() || at->output != address)
        return -1;
    return at - m_shares.begin();
}

void KivOutputFolder::SortSharesByOriginal() {
    if (m_sharesByOriginalValid)
        return;
    m_sharesByOriginal.clear();
    m_sharesByOriginalSince.clear();
    m_sharesByOriginal.reserve(m_sharesLeft);
    for (const SharedPart& share : m_shares)
        if ((share.output & kWrittenOut) == 0)
            m_sharesByOriginal.emplace_back(share.original, share.output);
    std::sort(m_sharesByOriginal.begin(), m_sharesByOriginal.end());
    m_sharesByOriginalValid = true;
}

void KivOutputFolder::MergeSharesByOriginal(std::vector<std::pair<std::uintptr_t, std::uintptr_t>>& added) {
    if (!m_sharesByOriginalValid) {
        added.clear();
        return;
    }
    std::sort(added.begin(), added.end());
    const auto middle = static_cast<std::ptrdiff_t>(m_sharesByOriginal.size());
    m_sharesByOriginal.insert(m_sharesByOriginal.end(), added.begin(), added.end());
    std::inplace_merge(m_sharesByOriginal.begin(), m_sharesByOriginal.begin() + middle,
                       m_sharesByOriginal.end());
    added.clear();
}

template <typename Entry>
void KivOutputFolder::NotePairPlan(const std::vector<Entry>& list, PairPlan& plan) const {
    if (plan.valid && plan.madeOf == list.data() && plan.madeOfSize == list.size())
        return;
    // The plan's lists keep their room: made again after a change, they take no memory but where
    // they grow.
    plan.nearPairs.clear();
    plan.compares.clear();
    plan.places.clear();
    plan.runs.clear();
    plan.wide = false;
    plan.nearPairs.reserve(list.size());
    plan.places.reserve(list.size());
    // The entries still sharing or repeating, by element count, each count's in the list's order:
    // a pass over the list for each count, from the smallest (they are few).
    const auto countOf = [](const Entry& entry) { return static_cast<int>(entry.count); };
    const auto zeros = reinterpret_cast<std::intptr_t>(m_partZeros.data());
    const auto at = [zeros](std::int32_t numbers) {
        return reinterpret_cast<const double*>(zeros + static_cast<std::intptr_t>(numbers) *
                                                           static_cast<std::intptr_t>(sizeof(double)));
    };
    for (int below = 0;;) {
        int count = std::numeric_limits<int>::max();
        for (const Entry& entry : list)
            if ((entry.output & kWrittenOut) == 0 && countOf(entry) > below)
                count = std::min(count, countOf(entry));
        if (count == std::numeric_limits<int>::max())
            break;
        const auto begin = static_cast<std::uint32_t>(plan.places.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Entry& entry = list[i];
            if ((entry.output & kWrittenOut) != 0 || countOf(entry) != count)
                continue;
            NearPair noted{};
            if (!plan.wide && !(NearPartZeros(entry.source, noted.source) &&
                                NearPartZeros(entry.originalSource, noted.originalSource))) {
                // The addresses of those noted so far, and of the others from now on.
                plan.wide = true;
                plan.compares.reserve(list.size());
                for (const NearPair& each : plan.nearPairs)
                    plan.compares.push_back(PairCompare{at(each.source), at(each.originalSource)});
                std::vector<NearPair>().swap(plan.nearPairs);
            }
            if (plan.wide)
                plan.compares.push_back(PairCompare{entry.source, entry.originalSource});
            else
                plan.nearPairs.push_back(noted);
            plan.places.push_back(static_cast<std::uint32_t>(i));
        }
        plan.runs.push_back(PairRun{begin, static_cast<std::uint32_t>(plan.places.size()), count});
        below = count;
    }
    plan.apart.clear();
    plan.madeOf = list.data();
    plan.madeOfSize = list.size();
    plan.valid = true;
}

bool KivOutputFolder::NearPartZeros(const double* source, std::int32_t& numbers) const {
    // The distance in bytes, as a two's complement: within reach either way where it lies in
    // [-reach, reach] once shifted by the reach, and a whole number of numbers.
    const std::uint64_t bytes =
        reinterpret_cast<std::uintptr_t>(source) - reinterpret_cast<std::uintptr_t>(m_partZeros.data());
    if (bytes + m_mostPartSourceReach > 2 * std::uint64_t{m_mostPartSourceReach} ||
        bytes % sizeof(double) != 0)
        return false;
    numbers = static_cast<std::int32_t>(static_cast<std::int64_t>(bytes) /
                                        static_cast<std::int64_t>(sizeof(double)));
    return true;
}

bool KivOutputFolder::ComparePairs(PairPlan& plan, bool ahead) const {
    plan.apart.clear();
    if (plan.wide) [[unlikely]]
        ComparePairsOf<true>(plan, ahead);
    else
        ComparePairsOf<false>(plan, ahead);
    if (plan.apart.empty()) [[likely]]
        return false;
    // In the list's order, as the runs of other counts interleave.
    std::sort(plan.apart.begin(), plan.apart.end());
    return true;
}

template <bool kWide> void KivOutputFolder::ComparePairsOf(PairPlan& plan, bool ahead) const {
    constexpr std::size_t kAhead = 8;
    const auto zeros = reinterpret_cast<std::intptr_t>(m_partZeros.data());
    const auto at = [zeros](std::int32_t numbers) {
        return reinterpret_cast<const double*>(zeros + static_cast<std::intptr_t>(numbers) *
                                                           static_cast<std::intptr_t>(sizeof(double)));
    };
    const auto* const compares = [&plan] {
        if constexpr (kWide)
            return plan.compares.data();
        else
            return plan.nearPairs.data();
    }();
    const auto sourceOf = [at](const auto* entry) {
        if constexpr (kWide)
            return entry->source;
        else
            return at(entry->source);
    };
    const auto originalOf = [at](const auto* entry) {
        if constexpr (kWide)
            return entry->originalSource;
        else
            return at(entry->originalSource);
    };
    for (const PairRun& run : plan.runs) {
        // Bit for bit, as the kept rows' compare; the counts are small: a loop without a call,
        // written out for the common counts.
        const auto compare = [&](auto count) {
            const auto differs = [&](const auto* entry) {
                if (BitsApart(count, sourceOf(entry), originalOf(entry)) != 0) [[unlikely]]
                    plan.apart.push_back(plan.places[static_cast<std::size_t>(entry - compares)]);
            };
            const auto* entry = compares + run.begin;
            const auto* const end = compares + run.end;
            if (ahead) {
                for (const auto* const lastAhead = run.end - run.begin > kAhead ? end - kAhead : entry;
                     entry < lastAhead; ++entry) {
                    __builtin_prefetch(sourceOf(entry + kAhead));
                    __builtin_prefetch(originalOf(entry + kAhead));
                    differs(entry);
                }
            }
            for (; entry < end; ++entry)
                differs(entry);
        };
        // A sharing output's elements that vary are mostly one, two or three.
        if (run.count == 2)
            compare(FixedCount<2>{});
        else
            WithCount(run.count, compare);
    }
}

void KivOutputFolder::RecordSharedRow(int row) {
    NotePairPlan(m_shares, m_sharePlan);
    if (!ComparePairs(m_sharePlan, false)) [[likely]]
        return;
    bool differs = false;
    for (const std::uint32_t at : m_sharePlan.apart) {
        const SharedPart& share = m_shares[at];
        if ((share.output & kWrittenOut) != 0)
            continue;
        const KeptGroup* group = nullptr;
        const std::int64_t place = FindKeptOutput(*reinterpret_cast<KivOutputFloat*>(share.output), group);
        if (place < 0)
            continue;
        // It copied its elements into the places it shares, maybe after the other one: the row
        // there is the other one's again.
        std::memcpy(m_keptVarying[static_cast<std::size_t>(place)] +
                        static_cast<std::size_t>(row) * group->varyStride,
                    share.originalSource, static_cast<std::size_t>(share.count) * sizeof(double));
        m_keptChanged.push_back(static_cast<std::uint32_t>(place));
        differs = true;
    }
    // The changed places in order, each once (its kept elements may differ as well).
    if (differs) {
        std::sort(m_keptChanged.begin(), m_keptChanged.end());
        m_keptChanged.erase(std::unique(m_keptChanged.begin(), m_keptChanged.end()), m_keptChanged.end());
    }
}

void KivOutputFolder::NoteShareSources() {
    m_sharePlan.valid = false;
    const auto elementsOf = [](std::uintptr_t output) -> const double* {
        const auto* each = reinterpret_cast<const KivOutputFloat*>(output & ~kWrittenOut);
        const auto* data = dynamic_cast<const AFloatData*>(each->GetVariable()->GetData());
        return data != nullptr ? data->DoubleElements() : nullptr;
    };
    for (SharedPart& share : m_shares) {
        if ((share.output & kWrittenOut) != 0)
            continue;
        // Both are kept in part with the element counts they had: the others were written out.
        if (const double* elements = elementsOf(share.output); elements != nullptr)
            share.source = elements + share.first;
        if (const double* elements = elementsOf(share.original); elements != nullptr)
            share.originalSource = elements + share.originalFirst;
    }
}

void KivOutputFolder::PruneShares() {
    m_sharePlan.valid = false;
    if (m_sharesLeft == 0) {
        std::vector<SharedPart>().swap(m_shares);
        m_sharePlan = PairPlan{};
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>>().swap(m_sharesByOriginal);
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>>().swap(m_sharesByOriginalSince);
        m_sharesByOriginalValid = false;
        return;
    }
    if (m_sharesLeft * 2 > m_shares.size())
        return;
    std::vector<SharedPart> left;
    left.reserve(m_sharesLeft);
    for (const SharedPart& share : m_shares)
        if ((share.output & kWrittenOut) == 0)
            left.push_back(share);
    m_shares.swap(left);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>>().swap(m_sharesByOriginal);
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>>().swap(m_sharesByOriginalSince);
    m_sharesByOriginalValid = false;
}

void KivOutputFolder::CloseUpVaryingRows() {
    // The rows recorded reach no further than the last one set.
    std::size_t reach = 0;
    for (std::size_t w = m_keptRows.size(); w-- > 0;) {
        if (m_keptRows[w] != 0) {
            reach = w * 64 + 64 - static_cast<std::size_t>(std::countl_zero(m_keptRows[w]));
            break;
        }
    }
    const auto rowCount = static_cast<std::size_t>(m_keptRowCount);
    // Only rooms where outputs left a fair part of a row's places, and whose pages touched so far
    // may lie within those their rows would take closed up (the places held at most those the room
    // began with less those left).
    const auto worth = [reach, rowCount](const VaryingRows& rows) {
        if (rows.rows == nullptr || rows.left * 16 < rows.stride)
            return false;
        const std::size_t held = rows.spare > rows.left ? rows.spare - rows.left : 0;
        return reach * rows.stride <= rowCount * RowOfWholeLines(held + kMostPartElements);
    };
    if (std::none_of(m_keptVaryingRows.begin(), m_keptVaryingRows.end(), worth))
        return;
    // Each room's outputs kept in part, by their places in a row: an output that shares another's
    // places has the same ones, and they move together.
    struct Holder {
        std::size_t slot;
        std::uint32_t place;
        std::uint32_t count;
    };
    std::vector<std::vector<Holder>> holders(m_keptVaryingRows.size());
    for (const KeptGroup& group : m_keptGroups) {
        if (group.varyCount == 0 || !worth(m_keptVaryingRows[group.varyBlock]))
            continue;
        const double* base = m_keptVaryingRows[group.varyBlock].rows;
        for (std::uint32_t i = group.begin; i < group.end; ++i)
            if ((m_kept[i].output & kWrittenOut) == 0)
                holders[group.varyBlock].push_back(Holder{static_cast<std::size_t>(m_keptVarying[i] - base),
                                                          i, static_cast<std::uint32_t>(group.varyCount)});
    }
    for (std::size_t b = 0; b < m_keptVaryingRows.size(); ++b) {
        VaryingRows& rows = m_keptVaryingRows[b];
        if (!worth(rows))
            continue;
        std::vector<Holder>& held = holders[b];
        std::sort(held.begin(), held.end(), [](const Holder& x, const Holder& y) { return x.slot < y.slot; });
        // The places held, each once, and where they go.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::size_t live = 0;
        for (const Holder& each : held) {
            if (!ranges.empty() && ranges.back().first == each.slot)
                continue;
            ranges.emplace_back(each.slot, live);
            live += each.count;
        }
        const std::size_t stride = RowOfWholeLines(live + kMostPartElements);
        // The rows close up in place: every row and every output's places in it move only towards
        // the room's start. The room's pages touched so far must lie within those its rows take
        // from now on, so that closing up takes no memory.
        if (reach * rows.stride > rowCount * stride)
            continue;
        if (stride >= rows.stride) {
            // The places counted as left were never held (outputs that repeated another's rows
            // held on to its places for a row): nothing to close up.
            m_keptVaryingLeft -= rows.left;
            rows.left = 0;
            continue;
        }
        double* const base = rows.rows;
        ForEachRowBelow(m_keptRows, rowCount, [&](std::size_t r) {
            for (std::size_t h = 0, g = 0; h < held.size(); ++h) {
                if (h > 0 && held[h].slot == held[h - 1].slot)
                    continue;
                std::memmove(base + r * stride + ranges[g].second, base + r * rows.stride + held[h].slot,
                             held[h].count * sizeof(double));
                ++g;
            }
        });
        for (std::size_t h = 0, g = 0; h < held.size(); ++h) {
            if (h > 0 && held[h].slot != held[h - 1].slot)
                ++g;
            m_keptVarying[held[h].place] = base + ranges[g].second;
        }
        for (KeptGroup& group : m_keptGroups)
            if (group.varyCount != 0 && group.varyBlock == b)
                group.varyStride = stride;
        m_keptVaryingLeft -= rows.left;
        rows.stride = stride;
        rows.spare = live;
        rows.left = 0;
        // The plan is made again: its copies into the room move, and those of the outputs that
        // left the room go.
        m_partPlanValid = false;
    }
}

void KivOutputFolder::GatherVaryingRows() {
    // Only the outputs still kept move.
    DropWrittenOutputs();
    std::size_t live = 0;
    std::size_t outputs = 0;
    for (const KeptGroup& group : m_keptGroups) {
        if (group.varyCount == 0)
            continue;
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            if ((m_kept[i].output & kWrittenOut) != 0)
                continue;
            ++outputs;
            // An output that shares another's places holds none of its own.
            if (m_sharesLeft == 0 || FindSharingOutput(m_kept[i].output) < 0)
                live += static_cast<std::size_t>(group.varyCount);
        }
    }
    const std::size_t stride = RowOfWholeLines(live + kMostPartElements);
    const auto rows = static_cast<std::size_t>(m_keptRowCount);
    double* const rowsRoom = outputs > 0 ? TakeRowsRoom(rows * stride * sizeof(double)) : nullptr;
    if (rowsRoom == nullptr)
        return;
    // Each output's rows recorded so far move to its place in the new rows; an output that
    // shares another's places follows them there.
    double* varying = rowsRoom;
    std::vector<std::pair<const double*, double*>> moved;
    std::vector<std::uint32_t> sharing;
    moved.reserve(outputs);
    for (KeptGroup& group : m_keptGroups) {
        if (group.varyCount == 0)
            continue;
        const auto v = static_cast<std::size_t>(group.varyCount);
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            KeptOutput& kept = m_kept[i];
            if ((kept.output & kWrittenOut) != 0)
                continue;
            if (m_sharesLeft > 0 && FindSharingOutput(kept.output) >= 0) {
                sharing.push_back(i);
                continue;
            }
            ForEachRowBelow(m_keptRows, rows, [&](std::size_t r) {
                std::memcpy(varying + r * stride, m_keptVarying[i] + r * group.varyStride,
                            v * sizeof(double));
            });
            moved.emplace_back(m_keptVarying[i], varying);
            m_keptVarying[i] = varying;
            varying += v;
        }
        group.varyStride = stride;
        group.varyBlock = 0;
    }
    std::sort(moved.begin(), moved.end());
    for (const std::uint32_t i : sharing) {
        const auto at = std::lower_bound(
            moved.begin(), moved.end(),
            std::make_pair(static_cast<const double*>(m_keptVarying[i]), static_cast<double*>(nullptr)));
        if (at != moved.end() && at->first == m_keptVarying[i])
            m_keptVarying[i] = at->second;
    }
    for (const VaryingRows& each : m_keptVaryingRows)
        if (each.rows != nullptr)
            ALentElementBlock::Leave(each.rows);
    m_keptVaryingRows.assign(1, VaryingRows{rowsRoom, outputs, stride, live, 0});
    m_partPlanValid = false;
    m_keptVaryingLive = live;
    m_keptVaryingLeft = 0;
}

void KivOutputFolder::KeepUnchangedParts(std::vector<std::uint32_t>& changed, int row) {
    m_wholePlan.valid = false;
    if (!m_keepInPart)
        return;
    // The outputs whose differing elements, with those that varied before, leave some alike: the
    // elements that vary (a bit each) and how many, and the group they were kept in.
    // Counts of at most kMostPartElements: a record of 24 bytes, as many as outputs that differ.
    struct Part {
        std::uint32_t place;
        std::uint32_t group;
        std::uint16_t count;
        std::uint16_t vary;
        std::uint32_t mask;
        std::uintptr_t output;
    };
    std::vector<Part> parts;
    // The outputs kept whole until now whose row differs whole: kept in part only where they share
    // another's places.
    std::vector<Part> wholes;
    std::size_t g = 0;
    for (const std::uint32_t i : changed) {
        while (i >= m_keptGroups[g].end)
            ++g;
        const KeptGroup& group = m_keptGroups[g];
        // Outputs of more elements than a row's spare places leave the keeping whole.
        if ((m_kept[i].output & kWrittenOut) != 0 || group.count > kMostPartElements)
            continue;
        const int k = group.count;
        const double* source = m_kept[i].source;
        const double* values =
            m_keptValues.data() + group.firstValue + static_cast<std::size_t>(i - group.begin) * k;
        // The elements that varied before, and those that differ now, bit for bit as the whole
        // row's compare.
        std::uint32_t mask = group.varyCount != 0 ? group.varyMask : 0;
        for (int e = 0; e < k; ++e)
            if (std::memcmp(source + e, values + e, sizeof(double)) != 0)
                mask |= 1U << e;
        const int vary = std::popcount(mask);
        // An output kept whole goes on being kept only in part; one kept in part goes on
        // recording its rows apart even where all its elements vary.
        const Part part{i,
                        static_cast<std::uint32_t>(g),
                        static_cast<std::uint16_t>(k),
                        static_cast<std::uint16_t>(vary),
                        mask,
                        m_kept[i].output};
        if (vary < k || group.varyCount != 0)
            parts.push_back(part);
        else
            wholes.push_back(part);
    }
    if (parts.empty())
        return;
    // Outputs of one shape together, each group in the order of the outputs' addresses; those
    // that differ whole after the others, in groups of their own.
    const auto byShape = [](const Part& x, const Part& y) {
        return std::tie(x.count, x.mask, x.output) < std::tie(y.count, y.mask, y.output);
    };
    std::sort(parts.begin(), parts.end(), byShape);
    const std::size_t partCount = parts.size();
    if (m_keepInPart) {
        std::sort(wholes.begin(), wholes.end(), byShape);
        parts.insert(parts.end(), wholes.begin(), wholes.end());
    }
    std::vector<Part>().swap(wholes);
    // Of these outputs, those whose elements that vary lie next to each other and are alike so far
    // with an earlier one's share its places (see CountSharingOutputs): the part each shares with.
    constexpr std::uint32_t kNoShare = std::numeric_limits<std::uint32_t>::max();
    // Empty where none shares (a single output has none to share with).
    std::vector<std::uint32_t> sharesWith;
    if (parts.size() >= 2) {
        sharesWith.assign(parts.size(), kNoShare);
        struct Candidate {
            std::uint64_t hash;
            std::uint32_t part;
        };
        // Element e of the part's output at a row recorded: this row's from its variable, an
        // element that varied before as recorded, else the kept row's.
        const auto valueAt = [this, row](const Part& part, std::size_t r, int e) {
            const KeptGroup& group = m_keptGroups[part.group];
            if (static_cast<int>(r) == row)
                return std::bit_cast<std::uint64_t>(m_kept[part.place].source[e]);
            if (group.varyCount != 0 && Varies(group.varyMask, static_cast<std::size_t>(e))) {
                const auto b = static_cast<std::size_t>(std::popcount(group.varyMask & ((1U << e) - 1)));
                return std::bit_cast<std::uint64_t>(m_keptVarying[part.place][r * group.varyStride + b]);
            }
            return std::bit_cast<std::uint64_t>(
                m_keptValues[group.firstValue +
                             static_cast<std::size_t>(part.place - group.begin) * group.count +
                             static_cast<std::size_t>(e)]);
        };
        const auto recorded = static_cast<std::size_t>(m_keptRowCount);
        std::vector<Candidate> candidates;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const Part& part = parts[p];
            const std::uint32_t m = part.mask >> std::countr_zero(part.mask);
            if ((m & (m + 1)) != 0)
                continue;
            // Its elements that vary in every row recorded.
            const int first = std::countr_zero(part.mask);
            std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ part.vary;
            ForEachRowBelow(m_keptRows, recorded, [&](std::size_t r) {
                for (int j = 0; j < part.vary; ++j) {
                    hash ^= valueAt(part, r, first + j) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
                    hash *= 0xff51afd7ed558ccdULL;
                    hash ^= hash >> 33;
                }
            });
            candidates.push_back(Candidate{hash, static_cast<std::uint32_t>(p)});
        }
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.hash, a.part) < std::tie(b.hash, b.part);
        });
        // Of those that differ whole, the ones shared with, which are kept in part as well.
        std::vector<bool> sharedWith(parts.size() - partCount, false);
        for (std::size_t first = 0, next = 1; first < candidates.size(); first = next) {
            const Part& original = parts[candidates[first].part];
            const int originalFirst = std::countr_zero(original.mask);
            for (next = first + 1;
                 next < candidates.size() && candidates[next].hash == candidates[first].hash; ++next) {
                const Part& part = parts[candidates[next].part];
                const int partFirst = std::countr_zero(part.mask);
                // Alike bit for bit, as the rows' compares; another that only shares the hash keeps
                // places of its own.
                bool alike = part.vary == original.vary;
                ForEachRowBelow(m_keptRows, alike ? recorded : 0, [&](std::size_t r) {
                    for (int j = 0; j < part.vary && alike; ++j)
                        alike = valueAt(part, r, partFirst + j) == valueAt(original, r, originalFirst + j);
                });
                if (!alike)
                    continue;
                sharesWith[candidates[next].part] = candidates[first].part;
                if (candidates[first].part >= partCount)
                    sharedWith[candidates[first].part - partCount] = true;
            }
        }
        // Those that differ whole and neither share places nor are shared with stay as they were.
        std::vector<std::uint32_t> movedTo(parts.size() - partCount, kNoShare);
        std::size_t kept = partCount;
        for (std::size_t p = partCount; p < parts.size(); ++p) {
            if (sharesWith[p] == kNoShare && !sharedWith[p - partCount])
                continue;
            movedTo[p - partCount] = static_cast<std::uint32_t>(kept);
            parts[kept] = parts[p];
            sharesWith[kept] = sharesWith[p];
            ++kept;
        }
        parts.resize(kept);
        sharesWith.resize(kept);
        for (std::uint32_t& with : sharesWith)
            if (with != kNoShare && with >= partCount)
                with = movedTo[with - partCount];
        if (std::all_of(sharesWith.begin(), sharesWith.end(),
                        [](std::uint32_t with) { return with == kNoShare; }))
            std::vector<std::uint32_t>().swap(sharesWith);
    }
    const auto sharedPartOf = [&sharesWith](std::size_t p) {
        return sharesWith.empty() ? kNoShare : sharesWith[p];
    };
    const auto rows = static_cast<std::size_t>(m_keptRowCount);
    std::size_t live = 0;
    for (std::size_t p = 0; p < parts.size(); ++p)
        if (sharedPartOf(p) == kNoShare)
            live += static_cast<std::size_t>(parts[p].vary);
    const std::size_t stride = RowOfWholeLines(live + kMostPartElements);
    // Without memory for the rows the outputs are written out as before.
    double* const rowsRoom = TakeRowsRoom(rows * stride * sizeof(double));
    if (rowsRoom == nullptr)
        return;
    const auto varyBlock = static_cast<std::uint32_t>(m_keptVaryingRows.size());
    m_keptVaryingRows.push_back(VaryingRows{rowsRoom, parts.size(), stride, live, 0});
    m_keptVaryingLive += live;
    // The outputs kept in part anew go into groups of their own at the end; their places before
    // count as written out, and the others keep theirs. An output kept in part before no longer
    // records in its run of the plan.
    const bool planHolds = m_partPlanValid;
    // Their places, kept rows and places of the elements that vary go straight to the ends of
    // m_kept, m_keptValues and m_keptVarying, each made large enough once: at the first rows most
    // outputs come here together.
    std::size_t addedValueCount = 0;
    for (const Part& part : parts)
        addedValueCount += part.count;
    const std::size_t valueCount = GrowKeptValues(addedValueCount);
    ReserveForAdded(m_kept, parts.size());
    // The places of the outputs kept in part are noted beside m_kept from the first on.
    ReserveForAdded(m_keptVarying, m_kept.size() + parts.size() - m_keptVarying.size());
    m_keptVarying.resize(m_kept.size(), nullptr);
    std::vector<KeptGroup> addedGroups;
    std::vector<std::uint32_t> newPlaces(sharesWith.empty() ? 0 : parts.size());
    std::size_t valuesAdded = valueCount;
    double* varying = rowsRoom;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        if (p == 0 || p == partCount || part.count != parts[p - 1].count || part.mask != parts[p - 1].mask) {
            const auto at = static_cast<std::uint32_t>(m_kept.size());
            addedGroups.push_back(
                KeptGroup{at, at, part.count, valuesAdded, part.mask, part.vary, stride, varyBlock});
        }
        const KeptGroup& group = m_keptGroups[part.group];
        const auto k = static_cast<std::size_t>(part.count);
        const auto v = static_cast<std::size_t>(part.vary);
        const double* from = m_keptValues.data() + group.firstValue + (part.place - group.begin) * k;
        KeptOutput& before = m_kept[part.place];
        const std::uint32_t beforeMask = group.varyCount != 0 ? group.varyMask : 0;
        const auto beforeVary = static_cast<std::size_t>(group.varyCount);
        const bool sharing = sharedPartOf(p) != kNoShare;
        // The rows recorded before this one: the kept row, with the elements that varied before as
        // recorded; this one is the variable's. An output that shares another's places writes
        // none.
        ForEachRowBelow(m_keptRows, sharing ? 0 : rows, [&](std::size_t r) {
            double* to = varying + r * stride;
            const bool now = static_cast<int>(r) == row;
            const double* earlier =
                beforeMask != 0 ? m_keptVarying[part.place] + r * group.varyStride : nullptr;
            for (std::size_t e = 0, c = 0, b = 0; e < k; ++e) {
                const bool variedBefore = Varies(beforeMask, e);
                const double value = now ? before.source[e] : variedBefore ? earlier[b] : from[e];
                b += variedBefore ? 1 : 0;
                if (Varies(part.mask, e))
                    to[c++] = value;
            }
        });
        // Within the capacity reserved: `before` and `from` stay where they are.
        if (!newPlaces.empty())
            newPlaces[p] = static_cast<std::uint32_t>(m_kept.size());
        m_kept.push_back(KeptOutput{before.source, part.output});
        m_keptVarying.push_back(sharing ? nullptr : varying);
        std::memcpy(m_keptValues.data() + valuesAdded, from, k * sizeof(double));
        valuesAdded += k;
        addedGroups.back().end = static_cast<std::uint32_t>(m_kept.size());
        if (!sharing)
            varying += v;
        // The place before: its compare finds the kept row alike (see KeptOutput).
        KeptOutput& place = m_kept[part.place];
        place.output |= kWrittenOut;
        place.source = from;
        if (beforeVary != 0) {
            if (planHolds && group.planRun != kNoPartRun) {
                // Each part of the run lies in the order of m_kept.
                const PartRun& run = m_partRuns[group.planRun];
                const std::uint32_t* places = m_partPlaces.data();
                const std::uint32_t* at =
                    std::lower_bound(places + run.begin, places + run.nonZero, part.place);
                if (at == places + run.nonZero || *at != part.place)
                    at = std::lower_bound(places + run.nonZero, places + run.end, part.place);
                ZeroPartCopy(static_cast<std::size_t>(at - places), run);
            }
            LeavePlacesOf(part.place, group);
        }
    }
    m_keptValueCount = m_keptValues.size();
    const std::size_t firstGroup = m_keptGroups.size();
    m_keptGroups.insert(m_keptGroups.end(), addedGroups.begin(), addedGroups.end());
    // The sharing outputs take the places of the outputs they share with.
    std::size_t sharesAdded = 0;
    std::size_t sharesBefore = 0;
    for (std::size_t p = 0; p < sharesWith.size(); ++p) {
        const std::uint32_t o = sharesWith[p];
        if (o == kNoShare)
            continue;
        const std::uint32_t place = newPlaces[p];
        const std::uint32_t originalPlace = newPlaces[o];
        m_keptVarying[place] = m_keptVarying[originalPlace];
        const auto first = static_cast<std::uint8_t>(std::countr_zero(parts[p].mask));
        const auto originalFirst = static_cast<std::uint8_t>(std::countr_zero(parts[o].mask));
        m_sharePlan.valid = false;
        if (sharesAdded++ == 0) {
            // An output that shared before and shares again has one entry: those that no longer
            // share go first.
            std::erase_if(m_shares,
                          [](const SharedPart& share) { return (share.output & kWrittenOut) != 0; });
            sharesBefore = m_shares.size();
            ReserveForAdded(m_shares, static_cast<std::size_t>(std::count_if(
                                          sharesWith.begin(), sharesWith.end(),
                                          [](std::uint32_t each) { return each != kNoShare; })));
        }
        m_shares.push_back(SharedPart{m_kept[place].source + first,
                                      m_kept[originalPlace].source + originalFirst, parts[p].output,
                                      parts[o].output, parts[p].vary, first, originalFirst});
        ++m_sharesLeft;
    }
    if (sharesAdded > 0) {
        // The new ones in order, then all of them.
        const auto byOutput = [](const SharedPart& a, const SharedPart& b) {
            return (a.output & ~kWrittenOut) < (b.output & ~kWrittenOut);
        };
        const auto added = m_shares.begin() + static_cast<std::ptrdiff_t>(sharesBefore);
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> byOriginal;
        if (m_sharesByOriginalValid) {
            byOriginal.reserve(sharesAdded);
            for (auto it = added; it != m_shares.end(); ++it)
                byOriginal.emplace_back(it->original, it->output);
        }
        std::sort(added, m_shares.end(), byOutput);
        std::inplace_merge(m_shares.begin(), added, m_shares.end(), byOutput);
        MergeSharesByOriginal(byOriginal);
    }
    if (planHolds) {
        std::size_t copiesAdded = 0;
        std::size_t constantsAdded = 0;
        for (std::size_t g = firstGroup; g < m_keptGroups.size(); ++g) {
            const KeptGroup& group = m_keptGroups[g];
            const std::size_t copies = group.end - group.begin;
            copiesAdded += copies;
            constantsAdded += copies * KeptElementsOf(group);
        }
        ReserveForAdded(m_partCopies, copiesAdded);
        ReserveForAdded(m_partSources, copiesAdded);
        ReserveForAdded(m_partPlaces, copiesAdded);
        ReserveForAdded(m_partConstants, constantsAdded);
        for (std::size_t g = firstGroup; g < m_keptGroups.size(); ++g)
            AppendPartRun(m_keptGroups[g]);
    }
    // The others keep their places, in their order.
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](std::uint32_t i) { return (m_kept[i].output & kWrittenOut) != 0; }),
                  changed.end());
}

std::size_t KivOutputFolder::GrowKeptValues(std::size_t added) {
    m_wholePlan.valid = false;
    const std::size_t at = m_keptValues.size();
    // The kept rows of the outputs written out point into m_keptValues: where it moves as it
    // grows, they follow.
    const double* valuesBefore = m_keptValues.data();
    ReserveForAdded(m_keptValues, added);
    m_keptValues.resize(at + added);
    if (m_keptValues.data() != valuesBefore) {
        for (const KeptGroup& group : m_keptGroups)
            for (std::uint32_t i = group.begin; i < group.end; ++i)
                if ((m_kept[i].output & kWrittenOut) != 0 && m_kept[i].source != nullptr)
                    m_kept[i].source = m_keptValues.data() + group.firstValue +
                                       static_cast<std::size_t>(i - group.begin) * group.count;
    }
    return at;
}

void KivOutputFolder::NoteKeptSources() {
    m_wholePlan.valid = false;
    m_keptMoves = AFloatData::GetStorageMoveCount();
    bool written = false;
    for (const KeptGroup& group : m_keptGroups) {
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            KeptOutput& kept = m_kept[i];
            if ((kept.output & kWrittenOut) != 0)
                continue;
            auto* output = reinterpret_cast<KivOutputFloat*>(kept.output);
            const auto* source = dynamic_cast<const AFloatData*>(output->GetVariable()->GetData());
            if (source == nullptr || source->GetCount() != group.count ||
                source->DoubleElements() == nullptr ||
                output->StoredData().GetCount() != m_keptRowCount * group.count) {
                WriteKeptOutput(i, group, true);
                written = true;
                continue;
            }
            kept.source = source->DoubleElements();
        }
    }
    m_partPlanValid = false;
    NoteShareSources();
    if (NoteRepeatSources())
        written = true;
    if (written) {
        InvalidateRecordPlan();
        PruneKeptOutputs();
    }
}

void KivOutputFolder::WriteChangedOutputs(const std::vector<std::uint32_t>& changed) {
    // Where many outputs differ within the first rows (the outputs of a model that moves, at its
    // second row), the storage of the recorded outputs moves into one new block, as it would have
    // been placed at the sizing; later, the rows are written where the storage lies.
    const bool place =
        changed.size() * 4 >= m_keptLeft && m_keptRowsRecorded <= std::max(2, m_keptRowCount / 8);
    std::size_t g = 0;
    if (place) {
        // The rows held back reach the storage before it moves.
        WriteHeldRows();
        std::vector<KivOutputFloat*> leaving;
        leaving.reserve(changed.size());
        for (const std::uint32_t i : changed)
            leaving.push_back(reinterpret_cast<KivOutputFloat*>(m_kept[i].output));
        std::sort(leaving.begin(), leaving.end(), std::less<>());
        PlaceRecordedRows(leaving);
    } else {
        // The few that differ later move one after another into a block of their own, so that
        // their rows touch only their own pages, not those of the outputs still kept beside them.
        // The plan noted takes their copies at its end where it still holds: nothing else moved,
        // and the rows it holds back stay where they go.
        const std::uint64_t moves = AFloatData::GetStorageMoveCount();
        const bool planHolds = m_recordPlanValid && m_recordPlanMoves == moves;
        std::vector<KivOutputFloat*> moved;
        moved.reserve(changed.size());
        for (const std::uint32_t i : changed) {
            auto* output = reinterpret_cast<KivOutputFloat*>(m_kept[i].output);
            moved.push_back(output);
            MoveIntoLateBlock(*output);
        }
        for (const std::uint32_t i : changed) {
            while (i >= m_keptGroups[g].end)
                ++g;
            WriteKeptOutput(i, m_keptGroups[g], true);
        }
        if (planHolds && AppendToRecordPlan(moved)) {
            // Only these outputs' storage moved.
            const std::uint64_t now = AFloatData::GetStorageMoveCount();
            m_recordPlanMoves = now;
            if (m_heldMoves == moves)
                m_heldMoves = now;
            if (m_keptMoves == moves)
                m_keptMoves = now;
        } else {
            InvalidateRecordPlan();
        }
        PruneKeptOutputs();
        return;
    }
    for (const std::uint32_t i : changed) {
        while (i >= m_keptGroups[g].end)
            ++g;
        WriteKeptOutput(i, m_keptGroups[g], true);
    }
    InvalidateRecordPlan();
    PruneKeptOutputs();
}

void KivOutputFolder::MoveIntoLateBlock(KivOutputFloat& output) {
    if (m_lateBlock == nullptr) {
        // Room for every output still kept or repeating: untouched, it takes no memory.
        const auto roomOf = [](std::uintptr_t each) {
            return (RowRoomOf(reinterpret_cast<KivOutputFloat*>(each & ~kWrittenOut)) * sizeof(double) +
                    kRowLine - 1) /
                   kRowLine * kRowLine;
        };
        std::size_t bytes = 0;
        for (const KeptOutput& kept : m_kept)
            if ((kept.output & kWrittenOut) == 0)
                bytes += roomOf(kept.output);
        for (const RepeatOutput& repeat : m_repeats)
            if ((repeat.output & kWrittenOut) == 0)
                bytes += roomOf(repeat.output);
        bytes += roomOf(reinterpret_cast<std::uintptr_t>(&output));
        m_lateBlock = ALentElementBlock::Open(bytes, false);
    }
    const std::size_t capacity = RowRoomOf(&output);
    void* room = m_lateBlock != nullptr ? m_lateBlock->Take(capacity * sizeof(double), kRowLine) : nullptr;
    if (room != nullptr && m_keptBlockFresh)
        output.StoredData().MoveElementsIntoAlike(static_cast<double*>(room), capacity);
    else if (room != nullptr)
        output.StoredData().MoveElementsInto(static_cast<double*>(room), capacity);
}

void KivOutputFolder::WriteKeptOutput(std::uint32_t place, const KeptGroup& group, bool write) {
    m_wholePlan.valid = false;
    KeptOutput& kept = m_kept[place];
    auto* output = reinterpret_cast<KivOutputFloat*>(kept.output);
    const auto k = static_cast<std::size_t>(group.count);
    output->SetRowsKept(false);
    kept.output |= kWrittenOut;
    --m_keptLeft;
    // Before the first row there are no kept rows, and nothing to write.
    if (m_keptValues.empty()) {
        kept.source = nullptr;
        return;
    }
    kept.source = m_keptValues.data() + group.firstValue + (place - group.begin) * k;
    if (write) {
        AFloatData& stored = output->StoredData();
        double* to = stored.DoubleElements();
        if (to != nullptr)
            CopyKeptRows(place, group, to, static_cast<std::size_t>(stored.GetCount()) / k);
    }
    if (group.varyCount != 0) {
        m_partPlanValid = false;
        LeavePlacesOf(place, group);
    }
}

void KivOutputFolder::CopyKeptRows(std::uint32_t place, const KeptGroup& group, double* to,
                                   std::size_t rows) const {
    const auto k = static_cast<std::size_t>(group.count);
    const double* values = m_keptValues.data() + group.firstValue + (place - group.begin) * k;
    const bool varies = group.varyCount != 0;
    ForEachRowBelow(m_keptRows, rows, [&](std::size_t r) {
        double* row = to + r * k;
        std::memcpy(row, values, k * sizeof(double));
        if (!varies || r >= static_cast<std::size_t>(m_keptRowCount))
            return;
        const double* varying = m_keptVarying[place] + r * group.varyStride;
        for (std::size_t e = 0, c = 0; e < k; ++e)
            if (Varies(group.varyMask, e))
                row[e] = varying[c++];
    });
}

std::int64_t KivOutputFolder::FindKeptOutput(const KivOutputFloat& output, const KeptGroup*& group) const {
    const auto address = reinterpret_cast<std::uintptr_t>(&output);
    for (const KeptGroup& each : m_keptGroups) {
        const KeptOutput* begin = m_kept.data() + each.begin;
        const KeptOutput* end = m_kept.data() + each.end;
        const KeptOutput* found =
            std::lower_bound(begin, end, address, [](const KeptOutput& kept, std::uintptr_t a) {
                return (kept.output & ~kWrittenOut) < a;
            });
        if (found != end && found->output == address) {
            group = &each;
            return found - m_kept.data();
        }
    }
    return -1;
}

void KivOutputFolder::WriteKeptRows() {
    // The repeating outputs first: they read the rows of the outputs they repeat.
    if (m_repeatsLeft > 0) {
        for (std::size_t i = 0; i < m_repeats.size(); ++i)
            WriteRepeatOutput(i, true);
        InvalidateRecordPlan();
    }
    PruneRepeats();
    if (m_keptLeft > 0) {
        for (const KeptGroup& group : m_keptGroups)
            for (std::uint32_t i = group.begin; i < group.end; ++i)
                if ((m_kept[i].output & kWrittenOut) == 0)
                    WriteKeptOutput(i, group, true);
        InvalidateRecordPlan();
    }
    PruneKeptOutputs();
}

void KivOutputFolder::WriteKeptRows(KivOutputFloat& output) {
    if (output.AreRowsRepeated())
        WriteRepeatsOf(output);
    if (!output.AreRowsKept()) {
        PruneKeptOutputs();
        return;
    }
    if (const std::int64_t at = FindRepeatOutput(output); at >= 0) {
        WriteRepeatOutput(static_cast<std::size_t>(at), true);
        InvalidateRecordPlan();
        PruneKeptOutputs();
        return;
    }
    const KeptGroup* group = nullptr;
    const std::int64_t place = FindKeptOutput(output, group);
    if (place < 0) {
        output.SetRowsKept(false);
        return;
    }
    WriteKeptOutput(static_cast<std::uint32_t>(place), *group, true);
    InvalidateRecordPlan();
    PruneKeptOutputs();
}

void KivOutputFolder::ForgetKeptRows(KivOutputFloat& output) {
    if (output.AreRowsRepeated())
        WriteRepeatsOf(output);
    if (const std::int64_t at = FindRepeatOutput(output); at >= 0) {
        WriteRepeatOutput(static_cast<std::size_t>(at), false);
        PruneKeptOutputs();
        return;
    }
    const KeptGroup* group = nullptr;
    const std::int64_t place = FindKeptOutput(output, group);
    if (place < 0) {
        PruneKeptOutputs();
        return;
    }
    WriteKeptOutput(static_cast<std::uint32_t>(place), *group, false);
    PruneKeptOutputs();
}

// --- Repeated rows ---------------------------------------------------------------------------------

namespace {

// A hash of the bits of `count` numbers from two places.
std::uint64_t HashOfBits(const double* a, const double* b, std::size_t count) {
    std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ count;
    const auto mix = [&hash](std::uint64_t word) {
        hash ^= word + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        hash *= 0xff51afd7ed558ccdULL;
        hash ^= hash >> 33;
    };
    for (std::size_t e = 0; e < count; ++e)
        mix(std::bit_cast<std::uint64_t>(a[e]));
    for (std::size_t e = 0; e < count; ++e)
        mix(std::bit_cast<std::uint64_t>(b[e]));
    return hash;
}

} // namespace

namespace {

// Whether some of the `count` numbers at the two places differ bit for bit, and not all.
bool DiffersInSomeOnly(const double* a, const double* b, std::size_t count) {
    std::size_t differing = 0;
    for (std::size_t e = 0; e < count; ++e)
        differing += std::memcmp(a + e, b + e, sizeof(double)) != 0 ? 1 : 0;
    return differing != 0 && differing < count;
}

} // namespace

void KivOutputFolder::KeepRepeatedRows(std::vector<std::uint32_t>& changed) {
    m_wholePlan.valid = false;
    m_repeatPlan.valid = false;
    // Only outputs that go on being kept in part repeat or are repeated: an output whose row
    // differs whole records it anyway, and one that repeats it by chance, to differ a few rows
    // later, would record its rows apart from the others' for the rest of the run.
    if (!m_keepInPart)
        return;
    // The outputs kept whole among those that differ in some elements only, by the hash of their
    // kept row and their row.
    struct Candidate {
        std::uint64_t hash;
        std::uint32_t place;
        std::uint32_t group;
    };
    std::vector<Candidate> candidates;
    std::size_t g = 0;
    for (const std::uint32_t i : changed) {
        while (i >= m_keptGroups[g].end)
            ++g;
        const KeptGroup& group = m_keptGroups[g];
        if (group.varyCount != 0 || group.count > kMostPartElements || (m_kept[i].output & kWrittenOut) != 0)
            continue;
        const auto k = static_cast<std::size_t>(group.count);
        const double* values = m_keptValues.data() + group.firstValue + (i - group.begin) * k;
        if (!DiffersInSomeOnly(m_kept[i].source, values, k))
            continue;
        candidates.push_back(
            Candidate{HashOfBits(m_kept[i].source, values, k), i, static_cast<std::uint32_t>(g)});
    }
    if (candidates.size() < 2)
        return;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.hash, a.place) < std::tie(b.hash, b.place);
    });
    const auto valuesOf = [this](const Candidate& c) {
        const KeptGroup& group = m_keptGroups[c.group];
        return m_keptValues.data() + group.firstValue +
               static_cast<std::size_t>(c.place - group.begin) * static_cast<std::size_t>(group.count);
    };
    const std::size_t before = m_repeats.size();
    for (std::size_t first = 0, next = 1; first < candidates.size(); first = next) {
        const Candidate& original = candidates[first];
        const int k = m_keptGroups[original.group].count;
        const auto bytes = static_cast<std::size_t>(k) * sizeof(double);
        for (next = first + 1; next < candidates.size() && candidates[next].hash == original.hash; ++next) {
            const Candidate& repeat = candidates[next];
            // Alike bit for bit, as the whole row's compare; another that only shares the hash
            // goes on as any output that differs.
            if (m_keptGroups[repeat.group].count != k ||
                std::memcmp(m_kept[repeat.place].source, m_kept[original.place].source, bytes) != 0 ||
                std::memcmp(valuesOf(repeat), valuesOf(original), bytes) != 0)
                continue;
            KeptOutput& kept = m_kept[repeat.place];
            auto* originalOutput = reinterpret_cast<KivOutputFloat*>(m_kept[original.place].output);
            m_repeats.push_back(RepeatOutput{kept.source, m_kept[original.place].source, kept.output,
                                             reinterpret_cast<std::uintptr_t>(originalOutput), k});
            originalOutput->SetRowsRepeated(true);
            // Its place among the kept finds its kept row alike (see KeptOutput); it stays marked
            // as kept, so that its readers and the record plan pass through the folder.
            kept.output |= kWrittenOut;
            kept.source = valuesOf(repeat);
            --m_keptLeft;
            ++m_repeatsLeft;
        }
    }
    if (m_repeats.size() == before)
        return;
    std::sort(m_repeats.begin(), m_repeats.end(),
              [](const RepeatOutput& a, const RepeatOutput& b) { return a.output < b.output; });
    SortRepeatsByOriginal();
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](std::uint32_t i) { return (m_kept[i].output & kWrittenOut) != 0; }),
                  changed.end());
}

void KivOutputFolder::SortRepeatsByOriginal() {
    m_repeatsByOriginal.resize(m_repeats.size());
    for (std::size_t i = 0; i < m_repeats.size(); ++i)
        m_repeatsByOriginal[i] = static_cast<std::uint32_t>(i);
    std::sort(m_repeatsByOriginal.begin(), m_repeatsByOriginal.end(),
              [this](std::uint32_t a, std::uint32_t b) {
                  return (m_repeats[a].original & ~kWrittenOut) < (m_repeats[b].original & ~kWrittenOut);
              });
}

void KivOutputFolder::RecordRepeatedRow() {
    NotePairPlan(m_repeats, m_repeatPlan);
    // The sources lie far apart: those a few places ahead are asked for early.
    if (!ComparePairs(m_repeatPlan, true)) [[likely]]
        return;
    std::vector<Rejoining> rejoining;
    const std::uint64_t moves = AFloatData::GetStorageMoveCount();
    // The plan noted takes the copies of those that record their own rows at its end where it still
    // holds.
    const bool planHolds = m_recordPlanValid && m_recordPlanMoves == moves;
    std::vector<KivOutputFloat*> recording;
    // Those that differ, in the order of the list: one written out here leaves the others' entries
    // as they are.
    for (const std::uint32_t i : m_repeatPlan.apart) {
        const RepeatOutput& repeat = m_repeats[i];
        if ((repeat.output & kWrittenOut) != 0)
            continue;
        // Alike with an output kept in part so far, it is kept in part as that one, and its row
        // is looked at as that of any kept output that differs.
        const KeptGroup* group = nullptr;
        const std::int64_t place = FindKeptOutput(*repeat.Original(), group);
        if (place >= 0 && group->varyCount != 0) {
            rejoining.push_back(Rejoining{i, static_cast<std::uint32_t>(place),
                                          static_cast<std::uint32_t>(group - m_keptGroups.data())});
            continue;
        }
        // The rows recorded so far are the other's; this one records its own from this row on,
        // in the block of the outputs that differ late.
        auto* output = reinterpret_cast<KivOutputFloat*>(repeat.output);
        MoveIntoLateBlock(*output);
        WriteRepeatOutput(i, true);
        recording.push_back(output);
    }
    if (!rejoining.empty())
        RejoinKeptRows(rejoining);
    // Only the storage of the outputs that no longer repeat moved: the places noted of the kept
    // outputs and of the rows held hold.
    if (const std::uint64_t now = AFloatData::GetStorageMoveCount(); now != moves) {
        if (m_keptMoves == moves)
            m_keptMoves = now;
        if (m_heldMoves == moves)
            m_heldMoves = now;
    }
    // The outputs that rejoined the kept rows are not in the plan.
    if (!recording.empty()) {
        std::stable_sort(recording.begin(), recording.end(),
                         [](const KivOutputFloat* a, const KivOutputFloat* b) {
                             return VariableCountOf(a) < VariableCountOf(b);
                         });
        if (planHolds && AppendToRecordPlan(recording))
            m_recordPlanMoves = AFloatData::GetStorageMoveCount();
        else
            InvalidateRecordPlan();
    }
    PruneRepeats();
}

void KivOutputFolder::RejoinKeptRows(std::vector<Rejoining>& rejoining) {
    m_wholePlan.valid = false;
    m_repeatPlan.valid = false;
    // Those of one group of the outputs repeated go into one group of its shape, in the order of
    // their addresses.
    std::sort(rejoining.begin(), rejoining.end(), [this](const Rejoining& a, const Rejoining& b) {
        return std::tie(a.group, m_repeats[a.repeat].output) < std::tie(b.group, m_repeats[b.repeat].output);
    });
    std::size_t added = 0;
    for (const Rejoining& each : rejoining)
        added += static_cast<std::size_t>(m_keptGroups[each.group].count);
    std::size_t values = GrowKeptValues(added);
    ReserveForAdded(m_kept, rejoining.size());
    m_keptVarying.resize(m_kept.size(), nullptr);
    ReserveForAdded(m_keptVarying, rejoining.size());
    ReserveForAdded(m_keptGroups, rejoining.size());
    for (std::size_t r = 0; r < rejoining.size(); ++r) {
        const Rejoining& each = rejoining[r];
        // A place of its own, in a group of the original's shape: its kept row is the original's,
        // and its rows of the elements that vary are the original's rows so far, in the original's
        // room (which the output holds on to until it leaves).
        const KeptGroup group = m_keptGroups[each.group];
        const auto k = static_cast<std::size_t>(group.count);
        const auto joined = static_cast<std::uint32_t>(m_kept.size());
        if (r == 0 || each.group != rejoining[r - 1].group) {
            KeptGroup own = group;
            own.begin = own.end = joined;
            own.firstValue = values;
            own.planRun = kNoPartRun;
            m_keptGroups.push_back(own);
        }
        RepeatOutput& repeat = m_repeats[each.repeat];
        std::memcpy(m_keptValues.data() + values,
                    m_keptValues.data() + group.firstValue + (each.place - group.begin) * k,
                    k * sizeof(double));
        values += k;
        m_kept.push_back(KeptOutput{repeat.source, repeat.output});
        m_keptVarying.push_back(m_keptVarying[each.place]);
        m_keptGroups.back().end = joined + 1;
        ++m_keptVaryingRows[group.varyBlock].outputs;
        m_keptVaryingLive += static_cast<std::size_t>(group.varyCount);
        ++m_keptLeft;
        // It no longer repeats; it stays marked as kept.
        repeat.output |= kWrittenOut;
        --m_repeatsLeft;
        LetGoUnlessRepeated(repeat);
        m_keptChanged.push_back(joined);
    }
    m_keptValueCount = m_keptValues.size();
}

void KivOutputFolder::WriteRepeatOutput(std::size_t at, bool write) {
    RepeatOutput& repeat = m_repeats[at];
    if ((repeat.output & kWrittenOut) != 0)
        return;
    auto* output = reinterpret_cast<KivOutputFloat*>(repeat.output);
    repeat.output |= kWrittenOut;
    m_repeatPlan.valid = false;
    --m_repeatsLeft;
    output->SetRowsKept(false);
    if (write)
        CopyRepeatedRows(repeat, *output);
    LetGoUnlessRepeated(repeat);
}

void KivOutputFolder::CopyRepeatedRows(const RepeatOutput& repeat, KivOutputFloat& output) {
    AFloatData& stored = output.StoredData();
    double* to = stored.DoubleElements();
    const auto k = static_cast<std::size_t>(repeat.count);
    if (to == nullptr)
        return;
    const std::size_t rows = static_cast<std::size_t>(stored.GetCount()) / k;
    // The rows of the output repeated, where they are: kept, or in its storage with the rows held
    // back.
    KivOutputFloat* original = repeat.Original();
    const KeptGroup* group = nullptr;
    if (const std::int64_t place = FindKeptOutput(*original, group); place >= 0) {
        CopyKeptRows(static_cast<std::uint32_t>(place), *group, to, rows);
        return;
    }
    WriteHeldRows();
    const AFloatData& from = original->StoredData();
    const double* elements = from.DoubleElements();
    if (elements == nullptr)
        return;
    ForEachRowBelow(m_keptRows, std::min(rows, static_cast<std::size_t>(from.GetCount()) / k),
                    [&](std::size_t r) { std::memcpy(to + r * k, elements + r * k, k * sizeof(double)); });
}

void KivOutputFolder::LetGoUnlessRepeated(const RepeatOutput& repeat) {
    if ((repeat.original & kWrittenOut) == 0 && !IsRepeated(*repeat.Original()))
        LetOriginalGo(*repeat.Original());
}

std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
KivOutputFolder::RepeatsOf(const KivOutputFloat& original) const {
    const auto address = reinterpret_cast<std::uintptr_t>(&original);
    const auto masked = [this](std::uint32_t i) { return m_repeats[i].original & ~kWrittenOut; };
    const auto first = std::lower_bound(m_repeatsByOriginal.begin(), m_repeatsByOriginal.end(), address,
                                        [&](std::uint32_t i, std::uintptr_t a) { return masked(i) < a; });
    auto last = first;
    while (last != m_repeatsByOriginal.end() && masked(*last) == address)
        ++last;
    return {first, last};
}

bool KivOutputFolder::IsRepeated(const KivOutputFloat& original) const {
    const auto [first, last] = RepeatsOf(original);
    return std::any_of(first, last,
                       [this](std::uint32_t i) { return (m_repeats[i].output & kWrittenOut) == 0; });
}

void KivOutputFolder::LetOriginalGo(KivOutputFloat& original) {
    original.SetRowsRepeated(false);
    const auto [first, last] = RepeatsOf(original);
    for (auto at = first; at != last; ++at)
        m_repeats[*at].original |= kWrittenOut;
}

void KivOutputFolder::WriteRepeatsOf(KivOutputFloat& original) {
    const auto [first, last] = RepeatsOf(original);
    bool written = false;
    for (auto at = first; at != last; ++at) {
        if ((m_repeats[*at].output & kWrittenOut) == 0) {
            WriteRepeatOutput(*at, true);
            written = true;
        }
    }
    // The output repeated may end from now on.
    LetOriginalGo(original);
    if (written)
        InvalidateRecordPlan();
    PruneRepeats();
}

std::int64_t KivOutputFolder::FindRepeatOutput(const KivOutputFloat& output) const {
    const auto address = reinterpret_cast<std::uintptr_t>(&output);
    const auto found = std::lower_bound(
        m_repeats.begin(), m_repeats.end(), address,
        [](const RepeatOutput& repeat, std::uintptr_t a) { return (repeat.output & ~kWrittenOut) < a; });
    if (found == m_repeats.end() || found->output != address)
        return -1;
    return found - m_repeats.begin();
}

bool KivOutputFolder::NoteRepeatSources() {
    m_repeatPlan.valid = false;
    bool written = false;
    for (std::size_t i = 0; i < m_repeats.size(); ++i) {
        RepeatOutput& repeat = m_repeats[i];
        if ((repeat.output & kWrittenOut) != 0)
            continue;
        auto* output = reinterpret_cast<KivOutputFloat*>(repeat.output);
        const auto* source = dynamic_cast<const AFloatData*>(output->GetVariable()->GetData());
        const auto* original = dynamic_cast<const AFloatData*>(repeat.Original()->GetVariable()->GetData());
        if (source == nullptr || original == nullptr || source->GetCount() != repeat.count ||
            original->GetCount() != repeat.count || source->DoubleElements() == nullptr ||
            original->DoubleElements() == nullptr ||
            output->StoredData().GetCount() != m_keptRowCount * repeat.count) {
            WriteRepeatOutput(i, true);
            written = true;
            continue;
        }
        repeat.source = source->DoubleElements();
        repeat.originalSource = original->DoubleElements();
    }
    PruneRepeats();
    return written;
}

void KivOutputFolder::PruneRepeats() {
    m_repeatPlan.valid = false;
    if (m_repeatsLeft > 0 && (m_repeats.size() - m_repeatsLeft) * 8 >= m_repeats.size()) {
        // The outputs that no longer repeat are a fair part (a row passes over their entries):
        // the others' entries in lists of their size. The outputs repeated by none of them were
        // let go when their last one stopped.
        std::vector<RepeatOutput> left;
        left.reserve(m_repeatsLeft);
        for (const RepeatOutput& repeat : m_repeats)
            if ((repeat.output & kWrittenOut) == 0)
                left.push_back(repeat);
        m_repeats.swap(left);
        SortRepeatsByOriginal();
        return;
    }
    if (m_repeatsLeft > 0 || m_repeats.empty())
        return;
    for (const RepeatOutput& repeat : m_repeats)
        if ((repeat.original & kWrittenOut) == 0)
            repeat.Original()->SetRowsRepeated(false);
    std::vector<RepeatOutput>().swap(m_repeats);
    std::vector<std::uint32_t>().swap(m_repeatsByOriginal);
    m_repeatPlan = PairPlan{};
}

void KivOutputFolder::PruneKeptOutputs() {
    m_wholePlan.valid = false;
    PruneRepeats();
    PruneShares();
    if (m_keptLeft == 0) {
        // Everything goes, the memory with it; the rows recorded stay while outputs repeat
        // others' rows.
        std::vector<KeptOutput>().swap(m_kept);
        std::vector<KeptGroup>().swap(m_keptGroups);
        m_wholePlan = WholePlan{};
        std::vector<double>().swap(m_keptValues);
        if (m_repeatsLeft == 0)
            std::vector<std::uint64_t>().swap(m_keptRows);
        std::vector<std::uint32_t>().swap(m_keptChanged);
        for (const VaryingRows& rows : m_keptVaryingRows)
            if (rows.rows != nullptr)
                ALentElementBlock::Leave(rows.rows);
        std::vector<VaryingRows>().swap(m_keptVaryingRows);
        std::vector<double*>().swap(m_keptVarying);
        std::vector<PartRun>().swap(m_partRuns);
        std::vector<PartCopy>().swap(m_partCopies);
        std::vector<const double*>().swap(m_partSources);
        std::vector<std::uint32_t>().swap(m_partPlaces);
        std::vector<double>().swap(m_partConstants);
        m_partPlanValid = false;
        m_partWide = false;
        m_keptVaryingLive = 0;
        m_keptVaryingLeft = 0;
        if (m_repeatsLeft == 0)
            m_keptRowsRecorded = 0;
        m_keptValueCount = 0;
        return;
    }
    if ((m_kept.size() - m_keptLeft) * 8 < m_kept.size())
        return;
    DropWrittenOutputs();
}

void KivOutputFolder::DropWrittenOutputs() {
    m_wholePlan.valid = false;
    m_partPlanValid = false;
    // The outputs still kept, their kept rows and groups in new arrays of their size.
    std::vector<KeptOutput> kept;
    std::vector<double*> varying;
    std::vector<KeptGroup> groups;
    std::vector<double> values;
    kept.reserve(m_keptLeft);
    varying.reserve(m_keptVarying.empty() ? 0 : m_keptLeft);
    std::size_t valueCount = 0;
    for (const KeptGroup& group : m_keptGroups)
        for (std::uint32_t i = group.begin; i < group.end; ++i)
            if ((m_kept[i].output & kWrittenOut) == 0)
                valueCount += static_cast<std::size_t>(group.count);
    // Before the first row the kept rows are not made yet.
    const bool made = !m_keptValues.empty();
    values.reserve(made ? valueCount : 0);
    std::size_t nextValue = 0;
    for (const KeptGroup& group : m_keptGroups) {
        const auto k = static_cast<std::size_t>(group.count);
        KeptGroup next = group;
        next.begin = next.end = static_cast<std::uint32_t>(kept.size());
        next.firstValue = nextValue;
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            if ((m_kept[i].output & kWrittenOut) != 0)
                continue;
            kept.push_back(m_kept[i]);
            if (!m_keptVarying.empty())
                varying.push_back(m_keptVarying[i]);
            nextValue += k;
            if (!made)
                continue;
            const double* from = m_keptValues.data() + group.firstValue + (i - group.begin) * k;
            values.insert(values.end(), from, from + k);
        }
        if (kept.size() > next.begin) {
            groups.push_back(next);
            groups.back().end = static_cast<std::uint32_t>(kept.size());
        }
    }
    m_kept.swap(kept);
    m_keptVarying.swap(varying);
    m_keptGroups.swap(groups);
    m_keptValues.swap(values);
    m_keptValueCount = valueCount;
    std::vector<std::uint32_t>().swap(m_keptChanged);
}

void KivOutputFolder::RecordAbscissaAt(int row) {
    m_abscissa->RecordRow(row);
}

void KivOutputFolder::RecordAbscissaRow() {
    m_abscissa->RecordRow(m_abscissa->GetCurrentRow());
}

void KivOutputFolder::RecordCurrentRow() {
    RecordRow(m_abscissa->GetCurrentRow());
}

void KivOutputFolder::RegisterOutput(KivOutputFloat* output, KivValue* variable) {
    WriteHeldRows();
    output->SetVariable(variable);
    output->SetOutputFolder(this);
    m_outputs.push_back(output);
    variable->SetOutputLink(this, output);
    InvalidateRecordPlan();
}

KivOutputFloatLink* KivOutputFolder::FindOutputOf(const KivValue* variable) const {
    // An explicit stack, members pushed last first, so they come off in member order.
    std::vector<KivObject*> stack(GetMembers().rbegin(), GetMembers().rend());
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        if (IsKivOutputFloatLink(object)) {
            auto* output = static_cast<KivOutputFloatLink*>(object);
            if (output->GetVariable() == variable)
                return output;
        } else if (object->IsFolder()) {
            const auto& members = static_cast<KivFolder*>(object)->GetMembers();
            stack.insert(stack.end(), members.rbegin(), members.rend());
        }
    }
    return nullptr;
}

bool KivOutputFolder::IsStateDataComplete(int i) const {
    const AIntData& data = m_abscissa->GetStateCountData().Data();
    return i >= 0 && i < data.GetCount() && data[i] == m_abscissa->GetCurrentRunNumber();
}

void KivOutputFolder::SelectAbscissa(std::int64_t i) {
    if (i < 0 || i >= m_abscissa->GetAbscissaCount())
        throw std::out_of_range(kSubscriptError);
    m_selectedPosition = i;
    m_selected = m_abscissa->GetAbscissaAt(static_cast<int>(i));
}

void KivOutputFolder::SelectAbscissaOf(const KivValue* variable) {
    const int n = m_abscissa->GetAbscissaCount();
    for (int i = 0; i < n; ++i) {
        KivOutputFloat* output = m_abscissa->GetAbscissaAt(i);
        if (output->GetVariable() == variable) {
            m_selectedPosition = i;
            m_selected = output;
            return;
        }
    }
    m_selectedPosition = 0;
}

void KivOutputFolder::BuildOutputTree() {
    m_study = dynamic_cast<OutputStudy*>(GetOwner());
    m_mirrors = AFlatPointerMap<KivFolder, Mirror>();
    if (m_study != nullptr)
        MirrorFolder(m_study->GetStudyFolder(), this);
    // The mirrors are looked up only while the tree is built; the outputs keep their exact room.
    m_mirrors = AFlatPointerMap<KivFolder, Mirror>();
    m_outputs.shrink_to_fit();
}

namespace {

// A member of the output tree under the name of the model member it mirrors, made as CreateMember
// makes one: the name is the member's collected name itself, not collected again from its text.
// `runtimeClass` is T's.
template <typename T>
T* MirrorMember(KivFolder* target, const ACollectedStr& name, const MemberSpec& made,
                const KivRuntimeClass* runtimeClass) {
    auto* member =
        new T(target, name, MemberSpec(made.GetInitDemand(), made.GetEvalMoment(), AccessLevel::Normal));
    member->SetRuntimeClass(runtimeClass);
    return member;
}

} // namespace

int KivOutputFolder::MirrorFolder(KivFolder* source, KivFolder* target) {
    PendingMirror made{target, nullptr, nullptr};
    return MirrorInto(source, made);
}

KivFolder* KivOutputFolder::MakeMirrorNow(PendingMirror& mirror) {
    static const KivRuntimeClass* const folderClass = KivFolder::GetRuntimeClass();
    KivFolder* target = MakeMirror(*mirror.owner);
    mirror.made = MirrorMember<KivFolder>(
        target, *mirror.name, MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal),
        folderClass);
    return mirror.made;
}

int KivOutputFolder::MirrorInto(KivFolder* source, PendingMirror& target) {
    // Members put off have no expressions and no model names them: a study records none of them.
    // Members put off in place are the default drawings of model objects, which hold nothing a
    // study records either (a constraint's reaction, which the study collects, is made by then):
    // the mirror passes them by as they stand.
    const KivMemberList& members = source->GetMembersMade();
    if (source == this || source->HasMembersPutOff() || members.empty() || m_study == nullptr)
        return 0;
    const MemberSpec made(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal);
    // The classes asked of every member and given to every mirror, found once: each stands for the
    // program's life.
    static const KivRuntimeClass* const floatClass = KivFloat::GetRuntimeClass();
    static const KivRuntimeClass* const outputFolderClass = KivOutputFolder::GetRuntimeClass();
    static const KivRuntimeClass* const outputClass = KivOutputFloat::GetRuntimeClass();
    static const KivRuntimeClass* const referenceClass = KivRefObject::GetRuntimeClass();
    int count = 0;
    // Members made below the target may be appended to the source only when the source is the
    // target's own ancestor, which the first check excludes; the count is read at every turn.
    for (std::size_t i = 0; i < members.size(); ++i) {
        KivObject* member = members[i];
        const bool isReference = member->IsReferenceFlagSet();
        KivObject* object = isReference ? member->GetLinkedTarget() : member;
        // Only a value (flagged so by its construction) can be a float value.
        if (object != nullptr && object->IsValue() && object->IsDerivedFrom(floatClass)) {
            auto* value = static_cast<KivValue*>(object);
            if (value->HasOutputLink(this)) {
                value->SetOutputLink(this, nullptr);
            } else if (m_study->WantsOutputFor(value)) {
                auto* output =
                    MirrorMember<KivOutputFloat>(MakeMirror(target), member->GetName(), made, outputClass);
                RegisterOutput(output, value);
                ++count;
            } else {
                value->SetOutputLink(this, nullptr);
            }
        }
        if (object == nullptr || !object->IsFolder())
            continue;
        if (member->IsDerivedFrom(outputFolderClass))
            continue;
        auto* folder = static_cast<KivFolder*>(object);
        if (const Mirror* mirror = m_mirrors.Find(folder);
            mirror != nullptr && (mirror->made != nullptr || mirror->pending != nullptr)) {
            // A folder still being mirrored lies on the way to the target: making the target makes
            // its mirror.
            KivFolder* referenceOwner = MakeMirror(target);
            KivFolder* mirrored = mirror->pending != nullptr ? mirror->pending->made : mirror->made;
            auto* reference = new KivRefObject(referenceOwner, member->GetName(), made, outputFolderClass);
            reference->SetRuntimeClass(referenceClass);
            reference->SetTarget(mirrored);
            ++count;
            continue;
        }
        if (isReference && KivFolder::IsAncestorOf(m_study->GetStudyFolder(), folder))
            continue;
        // The mirror is made with the first object made in or below it (before that object, in the
        // target's member order as mirrored so far): a folder that yields nothing is never made.
        PendingMirror mirror{nullptr, &target, &member->GetName()};
        *m_mirrors.TryEmplace(folder, Mirror{}).first = Mirror{nullptr, &mirror};
        const int inner = MirrorInto(folder, mirror);
        // The table's slots may have moved while the folder was mirrored.
        *m_mirrors.Find(folder) = Mirror{mirror.made, nullptr};
        if (inner > 0)
            count += 1 + inner;
    }
    return count;
}

// --- Restoring a recorded row ----------------------------------------------------------------------

namespace {

std::function<void()>& RestoredRowFollowUp() {
    static std::function<void()> followUp;
    return followUp;
}

bool RestoreRecordedRow(KivFolder* folder, int row) {
    for (KivObject* member : folder->GetMembers()) {
        if (member->IsDerivedFrom(KivOutputFloat::GetRuntimeClass())) {
            auto* output = static_cast<KivOutputFloat*>(member);
            KivValue* variable = output->GetVariable();
            if (variable == nullptr)
                return false;
            const int k = output->GetVariableElementCount();
            const double* recorded = output->GetRowElements(row);
            AData* data = variable->GetData();
            if (k == 0 || recorded == nullptr || data == nullptr || data->DoubleElements() == nullptr)
                continue;
            std::copy_n(recorded, k, data->DoubleElements());
        } else if (member->IsFolder()) {
            RestoreRecordedRow(static_cast<KivFolder*>(member), row);
        }
    }
    return true;
}

} // namespace

void SetRestoredRowFollowUp(std::function<void()> followUp) {
    RestoredRowFollowUp() = std::move(followUp);
}

void RunRestoredRowFollowUp() {
    if (const std::function<void()>& followUp = RestoredRowFollowUp())
        followUp();
}

bool RestoreOutputRow(KivFolder* folder, int row) {
    // The rows the output folder holds reach the outputs first.
    for (KivFolder* owner = folder; owner != nullptr; owner = owner->GetOwner())
        if (owner->IsDerivedFrom(KivOutputFolder::GetRuntimeClass()))
            static_cast<KivOutputFolder*>(owner)->WriteHeldRows();
    const bool restored = RestoreRecordedRow(folder, row);
    // What the model keeps beside the recorded values (a frame's Euler parameters) follows them,
    // also after a row restored in part: the values it did restore stand.
    RunRestoredRowFollowUp();
    return restored;
}

// --- Data files -------------------------------------------------------------------------------

namespace {

constexpr std::string_view kDataFileExtension = ".kivdata.h5";
constexpr const char* kDataFileFilter = "KivData (*.kivdata.h5)|*.kivdata.h5|All Files (*.*)|*.*||";

// The text of argument `index`; nullopt when the argument was not given.
std::optional<std::string> ArgumentText(const IADataList* arguments, int index) {
    std::string text;
    GetOperationArgumentPath(text, arguments, index, nullptr);
    if (text.empty())
        return std::nullopt;
    return text;
}

// The data file that argument 0 names, a relative name taken as every class operation takes it;
// empty when it was not given.
std::string DataFileArgument(const IADataList* arguments, void* context) {
    std::string fileName;
    GetOperationFilePath(fileName, arguments, 0, context);
    return fileName;
}

// Appends the extension (after a message) when the name does not end with it.
void EnsureDataFileExtension(std::string& fileName, const char* message) {
    if (fileName.size() >= kDataFileExtension.size() &&
        fileName.compare(fileName.size() - kDataFileExtension.size(), kDataFileExtension.size(),
                         kDataFileExtension) == 0)
        return;
    AErrorInFile(fileName.c_str(), message, std::nullopt, true).Report(__FILE__, __LINE__);
    fileName += kDataFileExtension;
}

void LogElapsed(const char* done, std::chrono::steady_clock::time_point start) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    LogStream(LogTargets::System.Info) << done << "\n";
    LogStream(LogTargets::System.Info) << "Elapsed Time :" << static_cast<double>(elapsed) * 0.001 << "\n";
}

} // namespace

AClassOperations* KivOutputFolder::GetClassOperations() {
    static const CDoClassOperationFunction<KivOutputFolder> saveData(&KivOutputFolder::SaveDataOperation);
    static const CDoClassOperationFunction<KivOutputFolder> loadData(&KivOutputFolder::LoadDataOperation);
    static const ClassOperationEntry own[] = {
        MakeClassOperation(
            "Save data", &saveData,
            {ArgumentSpec("f", "file", "Path of data file", ProgramArgOption::Text, "data-file"),
             ArgumentSpec("t", "type", "Type of output file", ProgramArgOption::Text, "type")}),
        MakeClassOperation(
            "Load data", &loadData,
            {ArgumentSpec("f", "file", "Path of data file", ProgramArgOption::Text, "data-file")}),
        {},
    };
    static AClassOperations table(KivFolder::GetClassOperations(), own);
    table.BuildInterfaceTable();
    return &table;
}

void KivOutputFolder::SaveDataOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    WriteHeldRows();
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  "
                                       << "Saving output data file...\n";
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    std::string layout;
    if (const std::optional<std::string> given = ArgumentText(arguments, 1)) {
        layout = *given == "Flat" ? "Flat" : *given == "Deep" ? "Deep" : "";
    } else if (app != nullptr) {
        std::string answer;
        const int choice =
            app->ChoiceRequest("Choose Save File's Type", {"Flat structure", "Deep structure"}, answer);
        layout = choice == 0 ? "Flat" : choice == 1 ? "Deep" : "";
    }
    if (layout.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
        return;
    }
    std::string fileName = DataFileArgument(arguments, context);
    if (fileName.empty() && app != nullptr)
        app->FileRequest(fileName, "Saving output data file...\n", true, "kivdata.h5", "",
                         "Saving output data file...\n", kDataFileFilter);
    if (fileName.empty()) {
        LogStream(LogTargets::System.Info) << "...saving canceled\n";
        return;
    }
    EnsureDataFileExtension(fileName,
                            "File extension is not right.\n  Extension '.kivdata.h5' will be added to "
                            "specified file name.");
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CHDF_KivObject> writer;
    if (layout == "Flat")
        writer = std::make_unique<CHDF_KivObject_KivDataFlat>(this);
    else
        writer = std::make_unique<CHDF_KivObject_KivDataTree>(this);
    if (writer->Save(fileName)) {
        LogElapsed("...saving succeed.", start);
        return;
    }
    LogStream(LogTargets::System.Info) << "... saving finished, but getting warning from HDF write.\n";
    AErrorInFile(fileName.c_str(), writer->GetErrorText().c_str(), std::nullopt, false)
        .Report(__FILE__, __LINE__);
}

void KivOutputFolder::LoadDataOperation(const ACollectedStr&, const IADataList* arguments, void* context) {
    WriteHeldRows();
    LogStream(LogTargets::System.Info) << GetCompleteName(this) << " :  "
                                       << "Loading output data file...\n";
    IKivano::I2KivanoApp* app = IKivano::I2KivanoApp::Instance();
    std::string fileName = DataFileArgument(arguments, context);
    if (fileName.empty() && app != nullptr)
        app->FileRequest(fileName, "Loading output data file...\n", false, "kivdata.h5", "*.kivdata.h5",
                         "Loading output data file...\n", kDataFileFilter);
    if (fileName.empty()) {
        LogStream(LogTargets::System.Info) << "...loading canceled\n";
        return;
    }
    EnsureDataFileExtension(fileName,
                            "File extension is not right, please make sure you are loading a .kivdata.h5 "
                            "file.\n  Extension will be added to specified file name.");
    const auto start = std::chrono::steady_clock::now();
    const std::string layout = DetectKivDataFileType(fileName);
    std::unique_ptr<CHDF_KivObject> reader;
    if (layout == "Tree") {
        reader = std::make_unique<CHDF_KivObject_KivDataTree>(this);
    } else if (layout == "Flat") {
        reader = std::make_unique<CHDF_KivObject_KivDataFlat>(this);
    } else if (layout == "TreeDeprecated") {
        reader = std::make_unique<CHDF_KivObject_KivDataTree_Deprecated>(this);
        ASystemMessages::AError_DeprecatedMessage(
            fileName.c_str(), "The format of .kivdata.h5 has been redesigned. This file's format "
                              "is deprecated. Please save the data with the new format.")
            .Report(__FILE__, __LINE__);
    } else {
        if (!layout.empty())
            AErrorInFile(fileName.c_str(),
                         "File format is not right, please make sure you are loading a .kivdata.h5 file.",
                         std::nullopt, false)
                .Report(__FILE__, __LINE__);
        AErrorInFile(fileName.c_str(), "The file could not be opened for reading.", std::nullopt, false)
            .Report(__FILE__, __LINE__);
        return;
    }
    if (!reader->IsValidFile(fileName)) {
        AErrorInFile(fileName.c_str(),
                     "Failed to load values to file. The file could not be opened for reading.", std::nullopt,
                     false)
            .Report(__FILE__, __LINE__);
        return;
    }
    const bool loaded = reader->Load(fileName);
    if (loaded) {
        LogElapsed("...loading succeed.", start);
    } else {
        LogStream(LogTargets::System.Info) << "... loading finished, but getting warnings from HDF read.\n";
        try {
            AErrorInFile(fileName.c_str(), reader->GetErrorText().c_str(), std::nullopt, false)
                .Report(__FILE__, __LINE__);
        } catch (...) {
            GetAbscissaFolder().SetStateIndexToLast();
            throw;
        }
    }
    GetAbscissaFolder().SetStateIndexToLast();
}
