/*
 * Records the values of a model variable as consecutive rows of one array of doubles, and lets
 * link objects show the rows of another output. The order of use is variable, sizing, recording:
 * the sizes of the owning folder's abscissas and the variable's own sizes are joined into the
 * storage shape, and RecordRow then copies the current elements to the row's place. The folder may
 * hold rows back as kept rows, so changing the variable, resizing or reading the data first has
 * them written into the storage. The post-processing variant uses a shape of its own and fills its
 * rows with the no-value marker.
 */
#include "KivStd/outputs/KivOutputFloat.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ADimensions.h"
#include "core/Format.h"

#include <algorithm>
#include <ostream>

namespace {

// An empty size list with static lifetime, so that the getters can return a pointer to it and
// callers can loop to the end marker without a null test.
constexpr std::int32_t kLoneEndMarker[] = {ADimensions::EndMarker};

[[noreturn]] void RaiseObjectError(const KivObject* object, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(object, text.c_str(), AUsrIO::FatalError)
        .Report(__FILE__, __LINE__);
    throw std::logic_error(text); // a fatal error is always thrown by Report
}

} // namespace

// --- KivOutputFloatLink ----------------------------------------------------------------------------

KivOutputFloatLink::KivOutputFloatLink(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFloat(owner, name, std::move(spec)) {}

// Clearing the link of an output that has no parts allocates nothing. Links must not form a ring,
// because the getters follow them by recursion.
void KivOutputFloatLink::SetLinkedOutput(KivOutputFloatLink* output) {
    if (output != nullptr || m_parts != nullptr)
        Parts().linked = output;
}

const std::string& KivOutputFloatLink::GetDescription() const {
    static const std::string none;
    return m_parts ? m_parts->description : none;
}

void KivOutputFloatLink::SetDescription(std::string text) {
    if (!text.empty() || m_parts != nullptr)
        Parts().description = std::move(text);
}

// The call on the linked output is virtual: a chain of links ends at the data of the last output,
// and a recorded output there writes out its kept rows first.
AData* KivOutputFloatLink::GetData() {
    KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetData() : KivFloat::GetData();
}

const AData* KivOutputFloatLink::GetData() const {
    const KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetData() : KivFloat::GetData();
}

KivOutputFolder* KivOutputFloatLink::GetOutputFolder() {
    KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetOutputFolder() : nullptr;
}

const std::int32_t* KivOutputFloatLink::GetVariableDimensions() const {
    const KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetVariableDimensions() : kLoneEndMarker;
}

int KivOutputFloatLink::GetVariableRank() const {
    const KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetVariableRank() : 0;
}

int KivOutputFloatLink::GetVariableElementCount() const {
    const KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetVariableElementCount() : 0;
}

KivValue* KivOutputFloatLink::GetVariable() const {
    const KivOutputFloatLink* linked = Linked();
    return linked != nullptr ? linked->GetVariable() : nullptr;
}

// Without a variable nothing is written, not even the line end. The description is this object's
// own, whereas the variable may come from the linked output.
void KivOutputFloatLink::WriteSystemDescription(std::ostream& out) const {
    const KivValue* variable = GetVariable();
    if (variable == nullptr)
        return;
    if (const std::string& description = GetDescription(); !description.empty())
        out << description;
    else
        out << "This data object stores values of " << GetCompleteName(variable) << ".";
    out << "\n";
}

// --- KivOutputFloat --------------------------------------------------------------------------------

KivOutputFloat::KivOutputFloat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFloatLink(owner, name, std::move(spec)) {}

// A set flag implies a folder pointer, hence no null test; that folder must still exist when a
// flagged output is destroyed.
KivOutputFloat::~KivOutputFloat() {
    if ((m_folderBits & kFolderFlags) != 0)
        Folder()->ForgetKeptRows(*this);
}

void KivOutputFloat::WriteKeptRowsOut() const {
    Folder()->WriteKeptRows(const_cast<KivOutputFloat&>(*this));
}

// The folder found is stored for later calls. When no owner is an output folder nothing is stored,
// and the next call searches again.
KivOutputFolder* KivOutputFloat::GetOutputFolder() {
    if (Folder() == nullptr) {
        for (KivFolder* owner = GetOwner(); owner != nullptr; owner = owner->GetOwner()) {
            if (owner->IsDerivedFrom(KivOutputFolder::GetRuntimeClass())) {
                SetOutputFolder(static_cast<KivOutputFolder*>(owner));
                break;
            }
        }
    }
    return Folder();
}

const std::int32_t* KivOutputFloat::GetVariableDimensions() const {
    if (m_variable == nullptr || m_variable->GetData() == nullptr)
        return kLoneEndMarker;
    return m_variable->GetData()->GetDimensions()->SizeList();
}

int KivOutputFloat::GetVariableRank() const {
    if (m_variable == nullptr || m_variable->GetData() == nullptr)
        return 0;
    return m_variable->GetData()->GetRank();
}

// Without data the count is 0, although the empty size list alone would suggest one element.
// RecordRow and GetRowCount rely on this 0 to do nothing and to avoid dividing by zero.
int KivOutputFloat::GetVariableElementCount() const {
    if (m_variable == nullptr || m_variable->GetData() == nullptr)
        return 0;
    return m_variable->GetData()->GetCount();
}

// Rows recorded from the old variable are written out before it is replaced. The storage keeps its
// shape, so a variable with another element count needs a new sizing before rows are recorded.
void KivOutputFloat::SetVariable(KivValue* variable) {
    WriteKeptRows();
    m_variable = variable;
    if (KivOutputFolder* folder = Folder())
        folder->InvalidateRecordPlan();
}

void KivOutputFloat::SizeStorage() {
    WriteKeptRows();
    StoredData().SetDimensions(GetStorageShape());
    if (KivOutputFolder* folder = GetOutputFolder())
        folder->InvalidateRecordPlan();
}

// With one abscissa of size 100 and a variable of 2 × 3 elements the result is 100 · 2 · 3 = 600.
// The product is formed in 64 bits.
std::int64_t KivOutputFloat::GetStorageCount() {
    // The product of the storage's sizes in the order of GetStorageShape, without making the list:
    // a study's set-up asks every output of a large model for its count.
    std::int64_t count = 1;
    if (KivOutputFolder* folder = GetOutputFolder()) {
        const KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        const std::vector<std::int32_t>& sizes = abscissa.GetDimensionSizes();
        const int n = abscissa.GetAbscissaCount();
        for (int i = 0; i < n; ++i) {
            const std::int32_t size =
                static_cast<std::size_t>(i) < sizes.size() ? sizes[static_cast<std::size_t>(i)] : 0;
            // An open size gives -1 even after a size of 0, since it is tested before multiplying.
            if (size < 0)
                return -1;
            count *= size;
        }
    }
    return StorageCountAfter(count);
}

std::int64_t KivOutputFloat::StorageCountAfter(std::int64_t abscissaCount) const {
    if (abscissaCount < 0)
        return -1;
    std::int64_t count = abscissaCount;
    for (const std::int32_t* size = GetVariableDimensions(); *size != ADimensions::EndMarker; ++size) {
        if (*size < 0)
            return -1;
        count *= *size;
    }
    return count;
}

// Only the joined list is compared with the last one: 100 followed by 2, 3 matches 100, 2 followed
// by 3, as both give the same shape. Unlike SizeStorage, this does not invalidate the folder's
// record plan.
void KivOutputFloat::SizeStorageAfter(const std::vector<std::int32_t>& abscissaSizes, SizedShape& last) {
    WriteKeptRows();
    const std::int32_t* dimensions = GetVariableDimensions();
    std::size_t rank = 0;
    while (dimensions[rank] != ADimensions::EndMarker)
        ++rank;
    const std::size_t n = abscissaSizes.size();
    AFloatData& storage = StoredData();
    // The pooled shape of the list is the one given last when the lists agree (SetShape then does
    // what SetDimensions does with the list).
    if (last.shape != nullptr && last.sizes.size() == n + rank &&
        std::equal(abscissaSizes.begin(), abscissaSizes.end(), last.sizes.begin()) &&
        std::equal(dimensions, dimensions + rank, last.sizes.begin() + static_cast<std::ptrdiff_t>(n))) {
        storage.SetShape(last.shape);
        return;
    }
    // The size list ended by the end marker, as SetDimensions takes it; a few sizes on the stack.
    constexpr std::size_t kOnStack = 8;
    std::int32_t onStack[kOnStack];
    std::vector<std::int32_t> onHeap;
    std::int32_t* list = onStack;
    // The end marker takes a place too, so up to seven sizes fit on the stack.
    if (n + rank + 1 > kOnStack) {
        onHeap.resize(n + rank + 1);
        list = onHeap.data();
    }
    std::copy_n(abscissaSizes.data(), n, list);
    std::copy_n(dimensions, rank, list + n);
    list[n + rank] = ADimensions::EndMarker;
    const ADimensions* shape = ADimensions::Collect(list);
    // An undefined shape is set through the list and not remembered, so the shortcut above only
    // ever reuses shapes that went through SetShape.
    if (shape->GetKind() == ADimensions::KindUndefined) {
        storage.SetDimensions(list);
        return;
    }
    storage.SetShape(shape);
    last.sizes.assign(list, list + n + rank);
    last.shape = shape;
}

std::vector<std::int32_t> KivOutputFloat::GetStorageShape() {
    std::vector<std::int32_t> shape;
    int n = 0;
    const std::vector<std::int32_t>* sizes = nullptr;
    if (KivOutputFolder* folder = GetOutputFolder()) {
        const KivAbscissaFolder& abscissa = folder->GetAbscissaFolder();
        sizes = &abscissa.GetDimensionSizes();
        n = abscissa.GetAbscissaCount();
    }
    const std::int32_t* dimensions = GetVariableDimensions();
    std::size_t rank = 0;
    while (dimensions[rank] != ADimensions::EndMarker)
        ++rank;
    // One block of the list's exact size.
    shape.reserve(static_cast<std::size_t>(n) + rank);
    // Without a folder n is 0, so the null size list is never read.
    for (int i = 0; i < n; ++i)
        shape.push_back(static_cast<std::size_t>(i) < sizes->size() ? (*sizes)[static_cast<std::size_t>(i)]
                                                                    : 0);
    shape.insert(shape.end(), dimensions, dimensions + rank);
    return shape;
}

// Counts from the storage as it lies, so asking for the row count does not write out kept rows.
// 600 elements of a 6-element variable make 100 rows.
int KivOutputFloat::GetRowCount() const {
    const int k = GetVariableElementCount();
    return k > 0 ? StoredData().GetCount() / k : 0;
}

// GetData has the kept rows written out before the pointer is taken. With 6 elements per row, row
// 2 starts at element 12.
const double* KivOutputFloat::GetRowElements(int row) const {
    const int k = GetVariableElementCount();
    const double* elements = GetData()->DoubleElements();
    if (elements == nullptr || row < 0 || row >= GetRowCount())
        return nullptr;
    return elements + static_cast<std::ptrdiff_t>(row) * k;
}

double* KivOutputFloat::RowForWriting(int row, int elementCount) {
    // Widened before multiplying, as row times element count can exceed 32 bits. In a storage of
    // 600 elements with 6 per row, row 99 ends exactly at 600 and is accepted; row 100 would end
    // at 606 and is refused.
    const std::int64_t first = static_cast<std::int64_t>(row) * elementCount;
    if (row < 0 || first + elementCount > GetData()->GetCount())
        RaiseObjectError(
            this, StringPrintf("The recorded row %d lies outside the %d rows that the output was sized "
                               "for; the row is not recorded.",
                               row, elementCount > 0 ? GetData()->GetCount() / elementCount : 0));
    return GetData()->DoubleElements() + first;
}

void KivOutputFloat::RecordRow(int row) {
    const int k = GetVariableElementCount();
    if (k == 0)
        return;
    // A count above 0 means that the variable and its data exist, so neither is tested again. The
    // type is checked before the row is looked up, which leaves the storage untouched on an error.
    const AData* source = m_variable->GetData();
    if (source->GetElementType() != ADataDouble)
        RaiseObjectError(this, "Only values of real numbers can be recorded as outputs.");
    double* target = RowForWriting(row, k);
    std::copy_n(source->DoubleElements(), k, target);
}

// --- KivOutputFloatPostProc ------------------------------------------------------------------------

KivOutputFloatPostProc::KivOutputFloatPostProc(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFloat(owner, name, std::move(spec)) {}

// The pointer is good only until the next SetShape, which replaces the list.
const std::int32_t* KivOutputFloatPostProc::GetVariableDimensions() const {
    return m_sizes.data();
}

void KivOutputFloatPostProc::RecordRow(int row) {
    const int k = m_elementCount;
    if (k == 0)
        return;
    std::fill_n(RowForWriting(row, k), k, kNoValueMarker);
}

void KivOutputFloatPostProc::LinkVariable(KivValue* variable) {
    if (GetVariable() != nullptr || variable == nullptr)
        return;
    // This comes before SetShape because it has the kept rows written out while the old shape
    // still holds; SetShape does not do so itself.
    SetVariable(variable);
    const AData* data = variable->GetData();
    SetShape(data != nullptr ? data->GetDimensions()->SizeList() : kLoneEndMarker);
}

// The sizes 2, 3 give rank 2 and 6 elements; an empty list gives rank 0 and one element. The
// members are assigned only after every size has passed, so an error leaves the former shape in
// place.
void KivOutputFloatPostProc::SetShape(const std::int32_t* sizes) {
    constexpr int kMostSizes = 999;
    std::vector<std::int32_t> list;
    int count = 1;
    for (const std::int32_t* size = sizes; *size != ADimensions::EndMarker; ++size) {
        // The length is tested before the size is added: the 999th size is still taken, the 1000th
        // raises the error.
        if (*size == ADimensions::OpenSize || list.size() >= kMostSizes)
            RaiseObjectError(this,
                             "Dimensionality for this output is either undefined or larger than supported.");
        list.push_back(*size);
        count *= *size;
    }
    m_rank = static_cast<int>(list.size());
    m_elementCount = count;
    list.push_back(ADimensions::EndMarker);
    m_sizes = std::move(list);
}

// Null is allowed and gives false.
bool IsKivOutputFloatLink(const KivObject* object) {
    return object != nullptr && object->IsDerivedFrom(KivOutputFloatLink::GetRuntimeClass());
}
