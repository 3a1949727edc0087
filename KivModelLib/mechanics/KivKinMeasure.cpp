#include "KivModelLib/mechanics/KivKinMeasure.h"

#include "KivModelLib/mechanics/ForcesAtPoint.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/mechanics/MeasureMirrorVersion.h"
#include "KivModelLib/mechanics/ZEPDrawKinMeasure.h"
#include "Kivlang/AKivUpdateEngine.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivConfigRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/ALentElements.h"
#include "core/AFlatPointerSet.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <ostream>
#include <unordered_set>

// Every joint, constraint, driver and reaction of a model is a measure: the measure's own part
// stays within 15 cache lines, the tables of rows zero at every state apart.
static_assert(sizeof(KivKinMeasureBase) <= 960, "the measure's own part outgrew its 15 cache lines");

namespace {

// The measure's folder "RefFrameOutput", with room for "RefFrameArr" and "Jacobians", which follow
// at once.
KivFolder* MakeRefFrameOutput(KivFolder* measure) {
    auto* output = CreateMember<KivFolder>(measure, CollectedName<"RefFrameOutput">(), InitDemand::Denied,
                                           EvalMoment::Const, AccessLevel::Detailed);
    output->ReserveMembers(2);
    return output;
}

// Marks one kind of dependency refresh as under way for its lifetime.
class RefreshMark {
public:
    RefreshMark(std::uint8_t& flags, std::uint8_t bit) : m_flags(flags), m_bit(bit) {
        m_flags = static_cast<std::uint8_t>(m_flags | m_bit);
    }
    ~RefreshMark() { m_flags = static_cast<std::uint8_t>(m_flags & ~m_bit); }
    RefreshMark(const RefreshMark&) = delete;
    RefreshMark& operator=(const RefreshMark&) = delete;

private:
    std::uint8_t& m_flags;
    std::uint8_t m_bit;
};

[[noreturn]] void Refuse(const KivObject* object, const std::string& text) {
    const KivErrorInObject_IncompleteCodedError message(object, text.c_str(), AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// A frame's velocity storage, which the probing writes while it runs and then puts back.
double* WritableVelocity(KivRefFrame& frame) {
    return const_cast<double*>(frame.GetVelocity());
}

double* WritableOmega(KivRefFrame& frame) {
    return const_cast<double*>(frame.GetOmega());
}

template <typename T> void StoreObjects(KivObjectPtrArray& array, const std::vector<T*>& objects) {
    array.Data().SetVectorSize(static_cast<int>(objects.size()));
    for (std::size_t i = 0; i < objects.size(); ++i)
        array.Data()[static_cast<int>(i)] = TObjectPtrData{objects[i], nullptr};
}

// The places of the objects of a list that a measure fills once per configuration (its frames,
// its segments). Most measures list one or two, which are found by a search of the list itself;
// only a long list fills the address table, once it grows past the searched length, so that a
// configuration of a short list allocates nothing for its index.
constexpr std::size_t kSearchedListLength = 8;

template <typename T>
int PlaceInList(const std::vector<T*>& list, const std::unordered_map<const T*, int>* table,
                const T* object) {
    if (list.size() <= kSearchedListLength || table == nullptr) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == object)
                return static_cast<int>(i);
        return -1;
    }
    const auto found = table->find(object);
    return found == table->end() ? -1 : found->second;
}

// Takes note of the last element of `list`, just appended (and not in the list before); `table`
// gives the list's address table, made when first asked, which only a long list asks for.
template <typename T, typename TableOf> void NoteAppended(const std::vector<T*>& list, TableOf tableOf) {
    if (list.size() <= kSearchedListLength)
        return;
    std::unordered_map<const T*, int>& table = tableOf();
    if (table.empty()) {
        table.reserve(2 * list.size());
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            table.emplace(list[i], static_cast<int>(i));
    }
    table.emplace(list.back(), static_cast<int>(list.size() - 1));
}

// Empties a list's address table; one never filled keeps no storage to give back.
template <typename T> void ClearTable(std::unordered_map<const T*, int>& table) {
    if (!table.empty() || table.bucket_count() > 1)
        std::unordered_map<const T*, int>().swap(table);
}

// The positions of each work array of a measure in its work buffer, in the order of
// KivKinMeasureBase::Work: four of nDim numbers, then one per component.
std::size_t WorkOffset(KivKinMeasureBase::Work which, std::size_t dim) {
    return static_cast<std::size_t>(which) * dim;
}

const std::int32_t kThreeOpenSizes[] = {ADimensions::OpenSize, ADimensions::OpenSize, ADimensions::OpenSize,
                                        ADimensions::EndMarker};

// The serial of the last configuration of any measure's layout.
std::uint64_t gMeasureLayoutSerial = 0;
// See GetMeasureMirrorVersion.
std::uint64_t gMeasureMirrorVersion = 0;

// The measures whose Jacobians member shows the storage of the measure they mirror instead of
// holding copies (see MirrorJacobiansOf): each viewer by the measure it views, and the measures
// into whose Jacobian rows some measure's gathering table points (whose storage must stay where
// those tables found it). Configuration and destruction keep them; worker thread only.
struct JacobianViews {
    std::unordered_multimap<const KivKinMeasureBase*, KivKinMeasureBase*> viewersBySource;
    std::unordered_map<const KivKinMeasureBase*, const KivKinMeasureBase*> sourceByViewer;
    std::unordered_set<const KivKinMeasureBase*> gatheredFrom;
};

// Never destroyed: measures may end while the program ends.
JacobianViews& Views() {
    static JacobianViews* views = new JacobianViews();
    return *views;
}

// Gives the Jacobians member of a viewer storage of its own again, holding the numbers it shows,
// and answers where they are now: one element more than the viewed room holds makes the elements
// leave it (with their numbers), and the shape is left as it is.
double* TakeOwnStorage(AData& data) {
    const int count = data.GetCount();
    data.Resize(count, count + 1);
    data.Resize(count + 1, count);
    return data.DoubleElements();
}

// Takes `viewer` out of the view tables; false when it views no measure's storage.
bool ForgetView(const KivKinMeasureBase* viewer) {
    JacobianViews& views = Views();
    const auto found = views.sourceByViewer.find(viewer);
    if (found == views.sourceByViewer.end())
        return false;
    const auto [first, last] = views.viewersBySource.equal_range(found->second);
    for (auto it = first; it != last; ++it) {
        if (it->second == viewer) {
            views.viewersBySource.erase(it);
            break;
        }
    }
    views.sourceByViewer.erase(found);
    return true;
}

// The measures that view `source`'s storage, copied out of the table, so that ending their views
// (which edits the table) does not disturb the walk over them.
std::vector<KivKinMeasureBase*> ViewersOf(const KivKinMeasureBase* source) {
    std::vector<KivKinMeasureBase*> viewers;
    const auto [first, last] = Views().viewersBySource.equal_range(source);
    for (auto it = first; it != last; ++it)
        viewers.push_back(it->second);
    return viewers;
}

} // namespace

KivRefFrame* AsRefFrame(KivObject* object) {
    return KivRefFrame::DynamicCast(object);
}

bool ReplaceNonFiniteSlow(double* values, int n) {
    bool replaced = false;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            values[i] = 0.0;
            replaced = true;
        }
    }
    return replaced;
}

// --- AForceAtPointMeasure ------------------------------------------------------------------------

AForceAtPointMeasure::AForceAtPointMeasure(int dim, KivKinMeasureBase* measure, KivObject* bodyObject,
                                           KivRefFrame* frameObject)
    : nDim(dim), linear(static_cast<std::size_t>(dim) * 3, 0.0),
      angular(static_cast<std::size_t>(dim) * 3, 0.0), owner(measure), body(bodyObject), frame(frameObject) {
    if (frame != nullptr)
        std::copy_n(frame->GetPosition(), 3, framePos);
}

// --- KivKinMeasureBase ---------------------------------------------------------------------------

struct KivKinMeasureBase::Tables {
    std::map<KivKinMeasureBase*, int> frameCopyTargets;
    std::unordered_map<const KivRefFrame*, int> depRefFrameIndex;
    std::unordered_map<const KivSeg*, int> segmentIndex;
};

KivKinMeasureBase::Tables& KivKinMeasureBase::GetTables() {
    if (!m_tables)
        m_tables = std::make_unique<Tables>();
    return *m_tables;
}

std::map<KivKinMeasureBase*, int>& KivKinMeasureBase::FrameCopyTargets() {
    return GetTables().frameCopyTargets;
}

double* KivKinMeasureBase::WorkArray(Work which) {
    const auto dim = static_cast<std::size_t>(std::max(m_configuredDim, 0));
    const std::size_t size = WorkOffset(Work::ChainSaved, dim) + static_cast<std::size_t>(m_nComponents);
    if (m_work.size() != size)
        m_work.assign(size, 0.0);
    return m_work.data() + WorkOffset(which, dim);
}

KivKinMeasureBase::KivKinMeasureBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMechObject(owner, name, std::move(spec)),
      m_refFrames(CreateMember<KivObjectPtrArray>(this, CollectedName<"RefFrames">(), InitDemand::Denied,
                                                  EvalMoment::Const, AccessLevel::Detailed)),
      m_surfaces(CreateMember<KivObjectPtrArray>(this, CollectedName<"Surfaces">(), InitDemand::Denied,
                                                 EvalMoment::Const, AccessLevel::Detailed)),
      m_kinMeasureArr(CreateMember<KivObjectPtrArray>(this, CollectedName<"KinMeasureArr">(),
                                                      InitDemand::Denied, EvalMoment::Const,
                                                      AccessLevel::Detailed)),
      m_kinMeasureIndexArr(CreateMember<KivIntArray>(this, CollectedName<"KinMeasureIndexArr">(),
                                                     InitDemand::Denied, EvalMoment::Const,
                                                     AccessLevel::Detailed)),
      m_nDim(CreateMember<KivIntVar>(this, CollectedName<"nDim">(), InitDemand::Denied, EvalMoment::Const,
                                     AccessLevel::Detailed)),
      m_refFrameOutput(MakeRefFrameOutput(this)),
      m_refFrameArr(CreateMember<KivObjectPtrArray>(m_refFrameOutput, CollectedName<"RefFrameArr">(),
                                                    InitDemand::Denied, EvalMoment::ConfigVar)),
      m_jacobians(new KivFloat(m_refFrameOutput, CollectedName<"Jacobians">(),
                               MemberSpec(InitDemand::Denied, EvalMoment::VelVar, AccessLevel::Normal),
                               kThreeOpenSizes)) {
    m_jacobians->SetRuntimeClass(KivFloat::GetRuntimeClass());
    m_refFrames->AllowClass(KivRefFrame::GetRuntimeClass());
    m_refFrameArr->AllowClass(KivRefFrame::GetRuntimeClass());
    if (const KivRuntimeClass* surface = ALibraryRegistry::Instance().FindDeclarable("KivSurface"))
        m_surfaces->AllowClass(surface);
    m_kinMeasureArr->AllowClass(KivKinMeasure::GetRuntimeClass());
    m_refFrames->SetEvaluationFunction(this, &KivKinMeasureBase::CollectRefFrames);
    m_kinMeasureArr->SetEvaluationFunction(this, &KivKinMeasureBase::EvaluateKinMeasureArr);
    m_nDim->SetEvaluationFunction(this, &KivKinMeasureBase::EvaluateNDim);
    GetConfigCounter().AddValueDependency(m_refFrames);
    GetConfigCounter().AddValueDependency(m_surfaces);
    GetConfigCounter().AddValueDependency(m_kinMeasureArr);
    ComponentClasses().push_back(KivDrawKinMeasure::GetRuntimeClass());
    // The lines of a Jacobian refresh as an engine asks for them (the state's line and the two
    // after it): the first holds the switches the copies read and the dimension, the second what the
    // mirrored copies add, the third begins with the segment blocks' stamp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t kRefreshLine = offsetof(KivKinMeasureBase, m_jacobianState) / 64;
    static_assert(offsetof(KivKinMeasureBase, m_jacobianState) % 64 == 0);
    static_assert(offsetof(KivKinMeasureBase, m_sparseRows) / 64 == kRefreshLine);
    static_assert(offsetof(KivKinMeasureBase, m_gatheredRowTable) / 64 == kRefreshLine);
    static_assert(offsetof(KivKinMeasureBase, m_jacobianDim) / 64 == kRefreshLine);
    static_assert(offsetof(KivKinMeasureBase, m_ownJacobianSlot) / 64 == kRefreshLine);
    static_assert(offsetof(KivKinMeasureBase, m_mirrorLayout) / 64 == kRefreshLine + 1);
    static_assert(offsetof(KivKinMeasureBase, m_segmentJacobianState) == 64 * (kRefreshLine + 2));
    static_assert(offsetof(KivKinMeasureBase, m_segmentPass) / 64 == kRefreshLine + 2);
#pragma GCC diagnostic pop
}

KivKinMeasureBase::~KivKinMeasureBase() {
    // A measure that views this one's storage keeps the numbers in storage of its own; a viewer
    // leaves the tables (its member ends with it and gives the viewed room back untouched).
    for (KivKinMeasureBase* viewer : ViewersOf(this))
        viewer->EndJacobianView();
    Views().gatheredFrom.erase(this);
    ForgetView(this);
    DropSegmentPassRoom();
    NoteSegmentBlocksMoved();
}

KivKinMeasureBase* KivKinMeasureBase::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivKinMeasureBase::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivKinMeasureBase*>(object);
}

int KivKinMeasureBase::GetDim() const {
    return m_nDim->Data().GetCount() > 0 ? m_nDim->Data()[0] : 0;
}

// The few numbers of a measure copied element by element: the study gathers every constraint's
// values this way each iteration, and a library copy call costs more than they do.
void KivKinMeasureBase::GetPos(double* out) const {
    if (m_posValues == nullptr)
        return;
    const int dim = GetConfiguredDim();
    for (int i = 0; i < dim; ++i)
        out[i] = m_posValues[i];
}

void KivKinMeasureBase::GetVel(double* out) const {
    if (m_velValues == nullptr)
        return;
    const int dim = GetConfiguredDim();
    for (int i = 0; i < dim; ++i)
        out[i] = m_velValues[i];
}

void KivKinMeasureBase::GetAcc(double* out) const {
    if (m_accValues == nullptr)
        return;
    const int dim = GetConfiguredDim();
    for (int i = 0; i < dim; ++i)
        out[i] = m_accValues[i];
}

int KivKinMeasureBase::GetDepRefFrameIndex(const KivRefFrame* frame) const {
    return PlaceInList(m_depRefFrames, m_tables ? &m_tables->depRefFrameIndex : nullptr, frame);
}

const double* KivKinMeasureBase::GetJacobians() const {
    return m_jacobianData != nullptr ? m_jacobianData : m_jacobians->Data().DoubleElements();
}

double* KivKinMeasureBase::LookUpJacobianData() {
    return m_jacobians->Data().DoubleElements();
}

KivKinMeasure* KivKinMeasureBase::GetKinMeasure(int i) const {
    if (i < 0 || i >= m_kinMeasureArr->Data().GetCount())
        return nullptr;
    return KivKinMeasure::DynamicCast(m_kinMeasureArr->GetObjectAt(i));
}

// --- Frames and component table ------------------------------------------------------------------

int KivKinMeasureBase::AddListedFramePair(KivRefFrame* (&listed)[2], const char* countMessage) {
    KivObjectPtrArray& frames = GetRefFramesMember();
    const int count = frames.Data().GetCount();
    if (count != 1 && count != 2)
        FatalObjectError(this, countMessage);
    listed[0] = listed[1] = nullptr;
    for (int i = 0; i < count; ++i) {
        KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i));
        if (frame == nullptr)
            FatalObjectError(this, "'RefFrames' holds an object that is not a frame.");
        ConfigureDependency(*frame);
        AddRefFrame(frame);
        listed[i] = frame;
    }
    return count;
}

KivRefFrame* KivKinMeasureBase::RefSelectedFrame(double ref, int count) const {
    const int k = std::isfinite(ref) && std::fabs(ref) < 3.0 ? static_cast<int>(std::trunc(ref)) : -1;
    return k >= 0 && k < count ? AsRefFrame(GetRefFramesMember().GetObjectAt(k)) : nullptr;
}

void KivKinMeasureBase::AddRefFrame(KivRefFrame* frame) {
    if (frame == nullptr ||
        PlaceInList(m_depRefFrames, m_tables ? &m_tables->depRefFrameIndex : nullptr, frame) >= 0)
        return;
    m_depRefFrames.push_back(frame);
    NoteAppended(
        m_depRefFrames, [this]() -> auto& { return GetTables().depRefFrameIndex; });
}

void KivKinMeasureBase::AddRefFramesOf(const KivKinMeasureBase& measure) {
    for (KivRefFrame* frame : measure.m_depRefFrames)
        AddRefFrame(frame);
}

void KivKinMeasureBase::UseRefFrames(KivValue* source) {
    m_refFramesDriven = true;
    m_refFrames->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    if (source != nullptr)
        m_refFrames->AddValueDependency(source);
}

void KivKinMeasureBase::TakeFramesIntoPath(KivKinMeasureBase& path) {
    path.GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    path.GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    path.UseRefFrames(m_refFrames);
    FrameCopyTargets()[&path] = 1;
    path.SetMembersInitDemand(InitDemand::Denied);
}

void KivKinMeasureBase::TakeFramesAndSurfacesIntoPath(KivKinMeasureBase& path) {
    path.GetExpectedMembers().Remove(KivRefFrame::GetRuntimeClass());
    path.GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    path.UseRefFrames(m_refFrames);
    // Both lists are written by this object's frame collection.
    path.m_surfacesDriven = true;
    path.m_surfaces->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    path.m_surfaces->AddValueDependency(m_refFrames);
    FrameCopyTargets()[&path] = 3;
}

void KivKinMeasureBase::SetRefFrameCount(int n) {
    m_refFrames->Data().SetVectorSize(n);
}

void KivKinMeasureBase::SetRefFrame(KivRefFrame* frame, int i) {
    m_refFrames->Data()[i] = TObjectPtrData{frame, nullptr};
}

void KivKinMeasureBase::UseKinMeasureArr(KivValue* source) {
    if (!m_kinMeasureArrDriven) {
        m_kinMeasureArr->GetMemberSpec().SetInitDemand(InitDemand::Denied);
        m_kinMeasureIndexArr->GetMemberSpec().SetInitDemand(InitDemand::Denied);
        m_kinMeasureIndexArr->AddValueDependency(m_kinMeasureArr);
        m_kinMeasureArrDriven = true;
    }
    if (source != nullptr)
        m_kinMeasureArr->AddValueDependency(source);
}

void KivKinMeasureBase::SetKinMeasureCount(int n) {
    m_kinMeasureArr->Data().SetVectorSize(n);
    m_kinMeasureIndexArr->Data().SetVectorSize(n);
    m_nComponents = static_cast<std::uint32_t>(n);
}

void KivKinMeasureBase::SetKinMeasure(KivKinMeasureBase* measure, int componentIndex, int i) {
    m_kinMeasureArr->Data()[i] = TObjectPtrData{measure, nullptr};
    m_kinMeasureIndexArr->Data()[i] = componentIndex;
}

void KivKinMeasureBase::CollectRefFrames() {
    if (!m_refFrames->IsDefinedInModel() && !m_refFramesDriven) {
        std::vector<KivObject*> frames;
        GetExpectedMembers().CollectMembers(KivRefFrame::GetRuntimeClass(), frames);
        StoreObjects(*m_refFrames, frames);
    }
    if (!m_surfaces->IsDefinedInModel() && !m_surfacesDriven) {
        std::vector<KivObject*> surfaces;
        if (const KivRuntimeClass* surface = ALibraryRegistry::Instance().FindDeclarable("KivSurface"))
            GetExpectedMembers().CollectMembers(surface, surfaces);
        StoreObjects(*m_surfaces, surfaces);
    }
    if (!m_tables)
        return;
    for (const auto& [measure, kind] : m_tables->frameCopyTargets) {
        if (kind == 1 || kind == 3) {
            const int n = m_refFrames->Data().GetCount();
            measure->SetRefFrameCount(n);
            for (int i = 0; i < n; ++i)
                measure->SetRefFrame(AsRefFrame(m_refFrames->GetObjectAt(i)), i);
        }
        if (kind == 4) {
            const int n = m_surfaces->Data().GetCount();
            measure->SetRefFrameCount(n);
            for (int i = 0; i < n; ++i) {
                KivMechObject* surface = KivMechObject::DynamicCast(m_surfaces->GetObjectAt(i));
                measure->SetRefFrame(surface != nullptr ? surface->GetRefFrame() : nullptr, i);
            }
        }
        if (kind == 2 || kind == 3) {
            // A surface is one obstacle however often it is listed.
            std::vector<KivObject*> surfaces;
            const int n = m_surfaces->Data().GetCount();
            for (int i = 0; i < n; ++i) {
                KivObject* surface = m_surfaces->GetObjectAt(i);
                if (std::find(surfaces.begin(), surfaces.end(), surface) == surfaces.end())
                    surfaces.push_back(surface);
            }
            StoreObjects(*measure->m_surfaces, surfaces);
        }
    }
}

void KivKinMeasureBase::EvaluateNDim() {
    m_nDim->Data()[0] = 0;
}

void KivKinMeasureBase::CountUpdate() {
    KivMechObject::CountUpdate();
    for (KivObjectPtrArray* array : {m_refFrames, m_surfaces, m_kinMeasureArr}) {
        const int n = array->Data().GetCount();
        for (int i = 0; i < n; ++i) {
            if (KivMechObject* object = KivMechObject::DynamicCast(array->GetObjectAt(i)))
                ReferencedObjects().push_back(object);
        }
    }
}

void KivKinMeasureBase::WriteSystemDescription(std::ostream& out) const {
    out << "Segments:\n";
    for (const KivSeg* segment : m_segments)
        out << '\t' << KivObject::GetCompleteName(segment) << '\n';
    out << "\nReference Frames:\n";
    for (const KivRefFrame* frame : m_depRefFrames)
        out << '\t' << KivObject::GetCompleteName(frame) << '\n';
    out << '\n';
    KivMechObject::WriteSystemDescription(out);
}

std::uint64_t gLatestJacobianStamp = 0;

void KivKinMeasureBase::UpdatePosMarked() {
    const RefreshMark mark(RefreshingBits(), 1);
    KivMechObject::UpdatePos();
}

void KivKinMeasureBase::UpdateVelMarked() {
    const RefreshMark mark(RefreshingBits(), 2);
    KivMechObject::UpdateVel();
}

void KivKinMeasureBase::UpdateAccMarked() {
    const RefreshMark mark(RefreshingBits(), 4);
    KivMechObject::UpdateAcc();
}

// --- Configuration -------------------------------------------------------------------------------

std::uint64_t GetMeasureMirrorVersion() {
    return gMeasureMirrorVersion;
}

void KivKinMeasureBase::NoteConfiguredDim() {
    m_configuredDim = GetDim();
    m_jacobianDim = m_configuredDim;
    m_dimConfigured = true;
    const auto moment = static_cast<int>(m_nDim->GetEffectiveMoment());
    m_dimConstant =
        moment >= static_cast<int>(EvalMoment::SysConst) && moment <= static_cast<int>(EvalMoment::Const);
    ValuesLaidOut();
}

void KivKinMeasureBase::ConfigureHook() {
    // The configuration sizes the Jacobians anew: no measure shows another's storage across it.
    EndJacobianView();
    for (KivKinMeasureBase* viewer : ViewersOf(this))
        viewer->EndJacobianView();
    m_layoutSerial = ++gMeasureLayoutSerial;
    ++gMeasureMirrorVersion;
    m_jacobianMirror = nullptr;
    m_segmentBlocksHolder = nullptr;
    NoteSegmentBlocksMoved();
    m_jacobianData = nullptr;
    DropSegmentPassRoom();
    m_depRefFrames.clear();
    if (m_tables)
        ClearTable(m_tables->depRefFrameIndex);
    NoteConfiguredDim();
    ComponentTablesChanged(false);
    // The work arrays are made again, all zeros, when first needed.
    m_work.clear();
    ForgetNonZeroRows();
    KivMechObject::ConfigureHook();
}

void KivKinMeasureBase::SetUpValues() {
    m_posTarget = m_velTarget = m_accTarget = nullptr;
    m_jacobianTarget = nullptr;
    KivKinMeasureBase::ConfigureHook();
}

void KivKinMeasureBase::BuildFrameMaps() {
    EndJacobianView();
    for (KivKinMeasureBase* viewer : ViewersOf(this))
        viewer->EndJacobianView();
    m_layoutSerial = ++gMeasureLayoutSerial;
    ++gMeasureMirrorVersion;
    m_jacobianMirror = nullptr;
    m_segmentBlocksHolder = nullptr;
    NoteSegmentBlocksMoved();
    // The segments in the order of their first frame, and the frames of each segment in the
    // frame list's order: each frame's segment is noted, the frames are counted per segment and
    // then placed, so that the tables are sized once.
    const std::size_t nFrames = m_depRefFrames.size();
    constexpr std::size_t kNotedOnStack = 16;
    int notedOnStack[kNotedOnStack];
    std::vector<int> notedOnHeap(nFrames > kNotedOnStack ? nFrames : 0);
    int* const frameSegment = nFrames > kNotedOnStack ? notedOnHeap.data() : notedOnStack;
    m_segments.clear();
    if (m_tables)
        ClearTable(m_tables->segmentIndex);
    for (std::size_t f = 0; f < nFrames; ++f) {
        KivSeg* segment = KivSeg::DynamicCast(m_depRefFrames[f]->GetRigidBody());
        int s = segment != nullptr
                    ? PlaceInList(m_segments, m_tables ? &m_tables->segmentIndex : nullptr, segment)
                    : -1;
        if (segment != nullptr && s < 0) {
            s = static_cast<int>(m_segments.size());
            m_segments.push_back(segment);
            NoteAppended(
                m_segments, [this]() -> auto& { return GetTables().segmentIndex; });
        }
        frameSegment[f] = s;
    }
    const std::size_t nSegments = m_segments.size();
    // The segment pass's table: each segment's frames in the frame list's order, segment after
    // segment (counting places per segment, then placing each frame at its segment's next place).
    std::vector<std::size_t> starts(nSegments + 1, 0);
    for (std::size_t f = 0; f < nFrames; ++f)
        if (frameSegment[f] >= 0)
            ++starts[static_cast<std::size_t>(frameSegment[f]) + 1];
    for (std::size_t s = 0; s < nSegments; ++s)
        starts[s + 1] += starts[s];
    m_nDepRefFrames = static_cast<int>(nFrames);
    DropSegmentPassRoom();
    m_segmentPass.assign(starts[nSegments], SegmentFrame{});
    m_segmentPass.shrink_to_fit();
    for (std::size_t f = 0; f < nFrames; ++f)
        if (frameSegment[f] >= 0) {
            const auto s = static_cast<std::size_t>(frameSegment[f]);
            m_segmentPass[starts[s]++] = {m_segments[s], m_depRefFrames[f], static_cast<std::uint32_t>(s),
                                          static_cast<std::uint32_t>(f)};
        }
    StoreObjects(*m_refFrameArr, m_depRefFrames);

    NoteConfiguredDim();
    const int dim = m_configuredDim;

    // The gathering tables: where each component of KinMeasureArr lives in its measure.
    const int nComponents = m_kinMeasureArr->Data().GetCount();
    m_componentPos.clear();
    m_componentVel.clear();
    m_componentAcc.clear();
    m_componentPos.reserve(static_cast<std::size_t>(std::max(nComponents, 0)));
    m_componentVel.reserve(static_cast<std::size_t>(std::max(nComponents, 0)));
    m_componentAcc.reserve(static_cast<std::size_t>(std::max(nComponents, 0)));
    const KivRuntimeClass* runtimeClass = GetDynamicRuntimeClass();
    m_gathersJacobians =
        runtimeClass != nullptr && !runtimeClass->IsDerivedFrom(KivKinMeasureReal::GetRuntimeClass());
    m_ownJacobianSlot = m_gathersJacobians ? 0 : OwnJacobianSlot(GetOwnJacobianComputation());
    // Whether the measure copies its gathered rows one to one (row b of each frame is component
    // b's row), so that the rows that cannot be other than zero may be left out (NoteNonZeroRows):
    // those are then not gathered at all.
    const auto frames = static_cast<std::size_t>(m_nDepRefFrames);
    const bool oneToOne =
        m_gathersJacobians && (m_jacobianTarget == nullptr || m_jacobianTarget == JacobianData()) &&
        nComponents == dim && dim > 0 && frames > 0 && frames * static_cast<std::size_t>(dim) <= UINT32_MAX;
    // The gathered rows, found from each component's own frames (a measure over many others, each
    // reading a few of its frames, meets only the rows there are): their places in the table
    // (frame · components + component) and where they are.
    std::vector<std::pair<std::size_t, const double*>> gathered;
    std::size_t liveRows = 0;
    for (int b = 0; b < nComponents; ++b) {
        KivKinMeasureBase* element = DynamicCast(m_kinMeasureArr->GetObjectAt(b));
        const int h = b < m_kinMeasureIndexArr->Data().GetCount() ? m_kinMeasureIndexArr->Data()[b] : -1;
        if (element == nullptr || element->m_posValues == nullptr)
            Refuse(this,
                   FormatString("Element %d of 'KinMeasureArr' is not a configured kinematic measure.", b));
        const int elementDim = element->GetDim();
        if (h < 0 || h >= elementDim)
            Refuse(this, FormatString("Element %d of 'KinMeasureIndexArr' is %d, which is not a component of "
                                      "a measure with %d components.",
                                      b, h, elementDim));
        // The table points into the element's own storage, which stays where it is found.
        element->EndJacobianView();
        Views().gatheredFrom.insert(element);
        m_componentPos.push_back(element->m_posValues + h);
        m_componentVel.push_back(element->m_velValues + h);
        m_componentAcc.push_back(element->m_accValues + h);
        // Each frame once in either list: a frame of the element's found in this measure's list is
        // the one this measure's frame finds in the element's.
        const std::vector<KivRefFrame*>& elementFrames = element->GetDepRefFrames();
        if (oneToOne && element->m_sparseRows && h < element->m_configuredDim &&
            static_cast<std::size_t>(element->m_nDepRefFrames) == elementFrames.size()) {
            // An element with rows zero at every state names the frames of its row h that can be
            // other than zero: those alone are gathered.
            for (std::uint32_t k = element->m_sparse->rowFrameStarts[static_cast<std::size_t>(h)];
                 k < element->m_sparse->rowFrameStarts[static_cast<std::size_t>(h) + 1]; ++k) {
                const std::size_t v = element->m_sparse->rowFrames[k];
                const int j = GetDepRefFrameIndex(elementFrames[v]);
                if (j < 0)
                    continue;
                ++liveRows;
                gathered.emplace_back(static_cast<std::size_t>(j) * static_cast<std::size_t>(nComponents) +
                                          static_cast<std::size_t>(b),
                                      element->JacobianData() +
                                          (static_cast<std::ptrdiff_t>(v) * elementDim + h) * 6);
            }
            continue;
        }
        for (std::size_t v = 0; v < elementFrames.size(); ++v) {
            const int j = GetDepRefFrameIndex(elementFrames[v]);
            if (j < 0)
                continue;
            // A row that can be other than zero: its measure's row can be.
            const bool live = element->CanFrameRowBeNonZero(v, h);
            if (!live && oneToOne)
                continue;
            liveRows += live ? 1 : 0;
            gathered.emplace_back(static_cast<std::size_t>(j) * static_cast<std::size_t>(nComponents) +
                                      static_cast<std::size_t>(b),
                                  element->JacobianData() +
                                      (static_cast<std::ptrdiff_t>(v) * elementDim + h) * 6);
        }
    }
    m_nComponents = static_cast<std::uint32_t>(nComponents);
    m_work.clear();

    m_segmentBlockSize = static_cast<std::uint32_t>(dim) * 6;
    // The blocks are made again, all zeros, when first needed.
    m_segmentJacobians.clear();
    NoteSegmentBlocksMoved();
    if (m_posTarget == nullptr)
        m_posTarget = m_posValues;
    if (m_velTarget == nullptr)
        m_velTarget = m_velValues;
    if (m_accTarget == nullptr)
        m_accTarget = m_accValues;
    const bool zeroRows = oneToOne && liveRows < frames * static_cast<std::size_t>(dim);
    SizeJacobians(zeroRows);
    if (m_jacobianTarget == nullptr)
        m_jacobianTarget = JacobianData();
    std::sort(gathered.begin(), gathered.end());
    ForgetNonZeroRows();
    if (zeroRows && m_jacobianTarget == JacobianData()) {
        // Some rows are zero at every state: the table holds the others alone.
        m_sparse = std::make_unique<SparseRows>();
        m_sparse->nonZeroRows.reserve(gathered.size());
        m_sparse->nonZeroRowSources.reserve(gathered.size());
        for (const auto& [r, row] : gathered) {
            m_sparse->nonZeroRows.push_back(static_cast<std::uint32_t>(r));
            m_sparse->nonZeroRowSources.push_back(row);
        }
        NoteNonZeroRows();
    } else {
        m_componentJacobianRows.assign(frames * static_cast<std::size_t>(std::max(nComponents, 0)), nullptr);
        for (const auto& [r, row] : gathered)
            m_componentJacobianRows[r] = row;
        m_everyRowGathered = std::find(m_componentJacobianRows.begin(), m_componentJacobianRows.end(),
                                       nullptr) == m_componentJacobianRows.end();
        m_gatheredRowTable = m_componentJacobianRows.data();
        // Each frame on a segment has one entry in the segment pass: with every frame on a segment
        // of its own, the pass meets each row of the table once and each block has one entry.
        m_passCopiesRows = m_gathersJacobians && m_everyRowGathered && nComponents == dim &&
                           m_segmentPass.size() == frames && nSegments == frames &&
                           m_jacobianTarget == JacobianData();
    }
    ComponentTablesChanged(true);
}

std::uint8_t KivKinMeasureBase::OwnJacobianSlot(OwnJacobianComputation computation) {
    if (computation == nullptr)
        return 0;
    for (std::size_t slot = 1; slot < kOwnJacobianSlots; ++slot) {
        if (s_ownJacobianComputations[slot] == nullptr)
            s_ownJacobianComputations[slot] = computation;
        if (s_ownJacobianComputations[slot] == computation)
            return static_cast<std::uint8_t>(slot);
    }
    return 0;
}

void KivKinMeasureBase::SizeJacobians(bool fewRowsWritten) {
    const std::int32_t sizes[] = {m_nDepRefFrames, m_configuredDim, 6, ADimensions::EndMarker};
    AFloatData& data = m_jacobians->Data();
    const std::size_t count = static_cast<std::size_t>(std::max(m_nDepRefFrames, 0)) *
                              static_cast<std::size_t>(std::max(m_configuredDim, 0)) * 6;
    // Jacobians of which few rows are ever written (those that can be other than zero) lie, when
    // large, on pages fresh from the system that only the rows written touch: the others read as
    // zeros and take no memory, and sizing writes nothing.
    constexpr std::size_t kFreshPagesFrom = std::size_t{256} << 10;
    if (fewRowsWritten && count * sizeof(double) >= kFreshPagesFrom && !data.AreElementsLent()) {
        const std::int32_t none[] = {0, m_configuredDim, 6, ADimensions::EndMarker};
        data.SetDimensions(none);
        if (ALentElementBlock* block = ALentElementBlock::Open(count * sizeof(double), false)) {
            if (void* room = block->Take(count * sizeof(double), alignof(double)))
                data.MoveElementsInto(static_cast<double*>(room), count);
            block->Close();
        }
        data.SetDimensions(sizes);
        if (!data.AreElementsLent())
            data.ZeroRange(0, data.GetCount());
    } else {
        data.SetDimensions(sizes);
        data.ZeroRange(0, data.GetCount());
    }
    m_jacobianData = LookUpJacobianData();
}

void KivKinMeasureBase::ForgetNonZeroRows() {
    m_sparseRows = false;
    m_everyRowGathered = false;
    m_passCopiesRows = false;
    std::vector<const double*>().swap(m_componentJacobianRows);
    m_gatheredRowTable = nullptr;
    m_sparse.reset();
}

const std::vector<std::uint32_t>& KivKinMeasureBase::GetNonZeroRowPlaces() const {
    static const std::vector<std::uint32_t> none;
    return m_sparse != nullptr ? m_sparse->nonZeroRows : none;
}

namespace {

// Appends the runs of consecutive numbers of `rows` (ascending, each once) to `runs`.
template <typename Run> void AppendRuns(const std::vector<std::uint32_t>& rows, std::vector<Run>& runs) {
    for (std::size_t k = 0; k < rows.size();) {
        std::size_t e = k + 1;
        while (e < rows.size() && rows[e] == rows[e - 1] + 1)
            ++e;
        runs.push_back({rows[k], static_cast<std::uint32_t>(e - k)});
        k = e;
    }
}

// Asks for the lines of every pass entry's frame position and segment placement (position and
// axes) at once: the frames and segments of a large model lie far apart, and the waits then
// overlap instead of following one another.
template <typename Entry>
[[gnu::always_inline]] inline void AskForPassLines(const Entry* entry, const Entry* end) {
    for (const Entry* ahead = entry; ahead != end; ++ahead) {
        const auto* frameLine = static_cast<const char*>(ahead->frame->GetStateLine());
        const auto* segmentLine = static_cast<const char*>(ahead->segment->GetStateLine());
        __builtin_prefetch(frameLine);
        __builtin_prefetch(frameLine + 64);
        __builtin_prefetch(segmentLine);
        __builtin_prefetch(segmentLine + 64);
        __builtin_prefetch(segmentLine + 128);
    }
}

} // namespace

void KivKinMeasureBase::NoteNonZeroRows() {
    const auto dim = static_cast<std::size_t>(std::max(m_configuredDim, 0));
    m_sparseRows = true;
    SparseRows& sparse = *m_sparse;
    // Per row, the frames whose row can be other than zero, ascending (the rows are frame-major).
    sparse.rowFrameStarts.assign(dim + 1, 0);
    for (const std::uint32_t r : sparse.nonZeroRows)
        ++sparse.rowFrameStarts[r % dim + 1];
    for (std::size_t k = 0; k < dim; ++k)
        sparse.rowFrameStarts[k + 1] += sparse.rowFrameStarts[k];
    sparse.rowFrames.resize(sparse.nonZeroRows.size());
    {
        std::vector<std::uint32_t> next(sparse.rowFrameStarts.begin(), sparse.rowFrameStarts.end() - 1);
        for (const std::uint32_t r : sparse.nonZeroRows)
            sparse.rowFrames[next[r % dim]++] = static_cast<std::uint32_t>(r / dim);
    }
    // The segment pass: each entry's runs of its frame's rows, each segment's runs of the rows of
    // all its frames, and where each segment's block starts among the rows the blocks keep (those
    // rows alone) and each entry's run in its block.
    sparse.passRunStarts.reserve(m_segmentPass.size() + 1);
    sparse.passRunStarts.push_back(0);
    sparse.blockRunStarts.push_back(0);
    sparse.keptBlockStarts.reserve(m_segments.size() + 1);
    sparse.keptBlockStarts.push_back(0);
    sparse.blockRowsOnce.reserve(m_segments.size());
    std::vector<std::uint32_t> rows, blockRows;
    std::size_t segmentRuns = 0; // the first run of the segment's entries
    for (std::size_t e = 0; e < m_segmentPass.size(); ++e) {
        const std::size_t frame = m_segmentPass[e].frameIndex;
        const auto first = std::lower_bound(sparse.nonZeroRows.begin(), sparse.nonZeroRows.end(),
                                            static_cast<std::uint32_t>(frame * dim));
        const auto last =
            std::lower_bound(first, sparse.nonZeroRows.end(), static_cast<std::uint32_t>((frame + 1) * dim));
        rows.clear();
        for (auto it = first; it != last; ++it)
            rows.push_back(static_cast<std::uint32_t>(*it - frame * dim));
        const std::size_t runsBefore = sparse.passRuns.size();
        AppendRuns(rows, sparse.passRuns);
        for (std::size_t k = runsBefore; k < sparse.passRuns.size(); ++k)
            sparse.passRunRows.push_back(static_cast<std::uint32_t>(
                std::lower_bound(first, last,
                                 static_cast<std::uint32_t>(frame * dim + sparse.passRuns[k].first)) -
                sparse.nonZeroRows.begin()));
        sparse.passRunStarts.push_back(static_cast<std::uint32_t>(sparse.passRuns.size()));
        blockRows.insert(blockRows.end(), rows.begin(), rows.end());
        if (e + 1 == m_segmentPass.size() || m_segmentPass[e + 1].block != m_segmentPass[e].block) {
            std::sort(blockRows.begin(), blockRows.end());
            const std::size_t written = blockRows.size();
            blockRows.erase(std::unique(blockRows.begin(), blockRows.end()), blockRows.end());
            // (Each entry's rows are distinct: the block's rows are written once when none repeats.)
            sparse.blockRowsOnce.push_back(written == blockRows.size() ? 1 : 0);
            AppendRuns(blockRows, sparse.blockRuns);
            sparse.blockRunStarts.push_back(static_cast<std::uint32_t>(sparse.blockRuns.size()));
            // A run's rows follow one another among the block's rows as well.
            for (; segmentRuns < sparse.passRuns.size(); ++segmentRuns)
                sparse.passRuns[segmentRuns].place = static_cast<std::uint32_t>(
                    std::lower_bound(blockRows.begin(), blockRows.end(), sparse.passRuns[segmentRuns].first) -
                    blockRows.begin());
            sparse.keptBlockStarts.push_back(sparse.keptBlockStarts.back() +
                                             static_cast<std::uint32_t>(blockRows.size()));
            blockRows.clear();
        }
    }
    // The runs of the entries (each frame has one entry at most) hold distinct rows; those of frames
    // on no segment are held by none.
    std::vector<std::uint8_t> onPass(sparse.nonZeroRows.size(), 0);
    for (std::size_t k = 0; k < sparse.passRuns.size(); ++k)
        std::fill_n(onPass.begin() + sparse.passRunRows[k], sparse.passRuns[k].count, 1);
    for (std::size_t k = 0; k < onPass.size(); ++k)
        if (onPass[k] == 0)
            sparse.rowsOffPass.push_back(static_cast<std::uint32_t>(k));
    sparse.entriesOneRowOnce = true;
    for (std::size_t e = 0; e < m_segmentPass.size(); ++e) {
        const std::uint32_t k = sparse.passRunStarts[e];
        if (sparse.passRunStarts[e + 1] != k + 1 || sparse.passRuns[k].count != 1 ||
            sparse.blockRowsOnce[m_segmentPass[e].block] == 0) {
            sparse.entriesOneRowOnce = false;
            break;
        }
    }
    if (sparse.entriesOneRowOnce) {
        // (Each place fits the 32 bits that nonZeroRows and keptBlockStarts hold it in.)
        sparse.oneRowEntries.reserve(m_segmentPass.size());
        for (std::size_t e = 0; e < m_segmentPass.size(); ++e) {
            const SegmentFrame& entry = m_segmentPass[e];
            const RowRun run = sparse.passRuns[e];
            sparse.oneRowEntries.push_back(
                {entry.segment, entry.frame, sparse.nonZeroRowSources[sparse.passRunRows[e]],
                 static_cast<std::uint32_t>(std::size_t{entry.frameIndex} * dim + run.first),
                 sparse.keptBlockStarts[entry.block] + run.place});
        }
    }
    m_passCopiesRows = m_gathersJacobians && m_jacobianTarget == JacobianData();
}

bool KivKinMeasureBase::CanFrameRowBeNonZero(std::size_t frame, int row) const {
    if (!m_sparseRows)
        return true;
    const auto dim = static_cast<std::size_t>(std::max(m_configuredDim, 0));
    if (row < 0 || static_cast<std::size_t>(row) >= dim || frame >= static_cast<std::size_t>(m_nDepRefFrames))
        return true;
    return std::binary_search(m_sparse->nonZeroRows.begin(), m_sparse->nonZeroRows.end(),
                              static_cast<std::uint32_t>(frame * dim + static_cast<std::size_t>(row)));
}

std::vector<std::size_t> KivKinMeasureBase::GetFramesOnSegment(std::size_t i) const {
    // The pass holds the segments' entries together, segment after segment.
    std::vector<std::size_t> frames;
    const auto first =
        std::lower_bound(m_segmentPass.begin(), m_segmentPass.end(), i,
                         [](const SegmentFrame& entry, std::size_t block) { return entry.block < block; });
    for (auto entry = first; entry != m_segmentPass.end() && entry->block == i; ++entry)
        frames.push_back(entry->frameIndex);
    return frames;
}

std::size_t KivKinMeasureBase::GetSegmentBlockRowCount(std::size_t i) const {
    if (i >= m_segments.size())
        return 0;
    if (!m_sparseRows)
        return static_cast<std::size_t>(std::max(m_configuredDim, 0));
    return m_sparse->keptBlockStarts[i + 1] - m_sparse->keptBlockStarts[i];
}

std::vector<int> KivKinMeasureBase::GetNonZeroSegmentRows(std::size_t i) const {
    std::vector<int> rows;
    if (!m_sparseRows) {
        if (i < m_segments.size())
            for (int k = 0; k < m_configuredDim; ++k)
                rows.push_back(k);
        return rows;
    }
    // Every segment has a frame: the pass visits each, ascending, and notes its runs in that order.
    if (i + 1 >= m_sparse->blockRunStarts.size())
        return rows;
    for (std::uint32_t k = m_sparse->blockRunStarts[i]; k < m_sparse->blockRunStarts[i + 1]; ++k)
        for (std::uint32_t n = 0; n < m_sparse->blockRuns[k].count; ++n)
            rows.push_back(static_cast<int>(m_sparse->blockRuns[k].first + n));
    return rows;
}

// --- Computations --------------------------------------------------------------------------------

void KivKinMeasureBase::ComputePos() {
    if (m_posValues != m_posTarget) {
        const KivMechForcedUpdate forced;
        UpdatePos();
        return;
    }
    for (std::uint64_t i = 0; i < m_nComponents; ++i)
        m_posValues[i] = *m_componentPos[i];
}

void KivKinMeasureBase::ComputeVel() {
    if (m_velValues != m_velTarget) {
        const KivMechForcedUpdate forced;
        UpdateVel();
        return;
    }
    for (std::uint64_t i = 0; i < m_nComponents; ++i)
        m_velValues[i] = *m_componentVel[i];
}

void KivKinMeasureBase::ComputeAcc() {
    if (m_accValues != m_accTarget) {
        const KivMechForcedUpdate forced;
        UpdateAcc();
        return;
    }
    for (std::uint64_t i = 0; i < m_nComponents; ++i)
        m_accValues[i] = *m_componentAcc[i];
}

void KivKinMeasureBase::ComputeJacobians() {
    double* jacobians = JacobianData();
    if (m_jacobianTarget != jacobians) {
        ComputeJacobiansByChainRule();
        return;
    }
    // Rows of six, copied in place: the six numbers are all read before any is written, so that a
    // row read from this measure's own storage stays whole (as a move keeps it), and the copy is a
    // few register moves rather than a library call per row. A row is read and written as the
    // measures gathered from most often have just written it (a joint's Cartesian position and
    // planar angles: numbers 0 and 1 as a pair, 2 alone, 3 and 4 as a pair, 5 alone): each read
    // then takes its numbers from one write still under way, where a read across two writes would
    // wait until both have reached the cache.
    const auto copyRow = [jacobians](std::size_t r, const double* row) {
        const __m128d ab = _mm_loadu_pd(row);
        const double c = row[2];
        const __m128d de = _mm_loadu_pd(row + 3);
        const double f = row[5];
        double* to = jacobians + r * 6;
        _mm_storeu_pd(to, ab);
        to[2] = c;
        _mm_storeu_pd(to + 3, de);
        to[5] = f;
    };
    if (m_sparseRows) {
        // The rows that can be other than zero; the others stay the zeros they were made.
        const std::size_t count = m_sparse->nonZeroRows.size();
        const std::uint32_t* places = m_sparse->nonZeroRows.data();
        const double* const* sources = m_sparse->nonZeroRowSources.data();
        for (std::size_t k = 0; k < count; ++k)
            copyRow(places[k], sources[k]);
        return;
    }
    const double* const* rows = GetGatheredRowTable();
    const std::size_t count =
        static_cast<std::size_t>(m_nDepRefFrames) * static_cast<std::size_t>(m_nComponents);
    if (m_everyRowGathered) {
        for (std::size_t r = 0; r < count; ++r)
            copyRow(r, rows[r]);
        return;
    }
    for (std::size_t r = 0; r < count; ++r)
        if (rows[r] != nullptr)
            copyRow(r, rows[r]);
}

void KivKinMeasureBase::ComputeJacobiansByChainRule() {
    // The measure's velocity is linear in the gathered component velocities.
    const auto n = static_cast<std::size_t>(m_nComponents);
    const auto frames = static_cast<std::size_t>(m_nDepRefFrames);
    double* jacobians = JacobianData();
    const auto dim = static_cast<std::size_t>(GetConfiguredDim());
    const auto respond = [this](double* out) {
        if (m_velValues == m_velTarget) {
            for (std::uint64_t i = 0; i < m_nComponents; ++i)
                m_velTarget[i] = *m_componentVel[i];
        } else {
            const KivMechForcedUpdate forced;
            UpdateVel();
        }
        if (out != nullptr)
            std::copy_n(m_velValues, GetConfiguredDim(), out);
    };
    double* const saved = WorkArray(Work::ChainSaved);
    for (std::size_t i = 0; i < n; ++i) {
        saved[i] = *m_componentVel[i];
        *m_componentVel[i] = 0.0;
    }
    std::fill_n(jacobians, frames * dim * 6, 0.0);
    double* const y0 = WorkArray(Work::ChainBase);
    respond(y0);
    for (std::size_t i = 0; i < n; ++i) {
        *m_componentVel[i] = 1.0;
        respond(nullptr);
        for (std::size_t j = 0; j < frames; ++j) {
            const double* row = m_componentJacobianRows[j * n + i];
            if (row == nullptr)
                continue;
            for (std::size_t k = 0; k < dim; ++k) {
                const double change = m_velValues[k] - y0[k];
                for (int c = 0; c < 6; ++c)
                    jacobians[(j * dim + k) * 6 + c] += change * row[c];
            }
        }
        *m_componentVel[i] = 0.0;
    }
    for (std::size_t i = 0; i < n; ++i)
        *m_componentVel[i] = saved[i];
    respond(nullptr);
}

void KivKinMeasureBase::ComputeSegmentJacobians() {
    const double* jacobians = JacobianData();
    double* const blocks = SegmentJacobianStorage();
    if (m_segmentBlocksHolder != nullptr) {
        m_segmentBlocksHolder = nullptr;
        NoteSegmentBlocksMoved();
    }
    // The blocks of a measure with rows zero at every state keep the others alone.
    if (m_sparseRows) {
        ComputeSparseSegmentJacobians(jacobians, blocks);
        return;
    }
    const int dim = GetJacobianDim();
    // Every segment has a frame (its segments are those of its frames): its first entry writes
    // its block (the rows of a block cleared to zeros and added, as the sums with zero), then each
    // of its other frames adds its rows, in the frame list's order.
    const SegmentFrame* entry = m_lentPass != nullptr ? m_lentPass : m_segmentPass.data();
    const SegmentFrame* const end = entry + m_segmentPass.size();
    AskForPassLines(entry, end);
    // A block is written by its first entry and added to by the others (they follow one another).
    const std::size_t blockSize = m_segmentBlockSize;
    const std::ptrdiff_t frameRows = static_cast<std::ptrdiff_t>(dim) * 6;
    const bool wholeBlocks = blockSize == static_cast<std::size_t>(frameRows);
    std::uint32_t written = UINT32_MAX;
    for (; entry != end; ++entry) {
        const KivSeg* segment = entry->segment;
        const double* axes = segment->GetAxes();
        const double* origin = segment->GetPosition();
        const double* point = entry->frame->GetPosition();
        double* block = blocks + std::size_t{entry->block} * blockSize;
        const double* rows = jacobians + static_cast<std::ptrdiff_t>(entry->frameIndex) * frameRows;
        if (entry->block == written) {
            forcesatpoint::Add(axes, origin, block, point, rows, dim);
            continue;
        }
        written = entry->block;
        if (wholeBlocks) {
            forcesatpoint::Set(axes, origin, block, point, rows, dim);
            continue;
        }
        // (Rows that its frames leave alone: cleared.)
        std::fill_n(block, blockSize, 0.0);
        forcesatpoint::Add(axes, origin, block, point, rows, dim);
    }
}

void KivKinMeasureBase::ComputeSparseJacobiansInSegmentPass(double* jacobians, double* blocks) {
    // ComputeJacobians' copies (those of frames on no segment first) and ComputeSparseSegmentJacobians'
    // pass, each run's rows read where they are gathered from and copied as they are read: the same
    // numbers from the same rows.
    const auto dim = static_cast<std::size_t>(GetConfiguredDim());
    const SegmentFrame* const entries = m_lentPass != nullptr ? m_lentPass : m_segmentPass.data();
    const std::size_t count = m_segmentPass.size();
    const SparseRows& sparse = *m_sparse;
    const RowRun* const passRuns = sparse.passRuns.data();
    const std::uint32_t* const runRows = sparse.passRunRows.data();
    const double* const* const sources = sparse.nonZeroRowSources.data();
    const std::uint32_t* const runStarts = sparse.passRunStarts.data();
    const std::uint32_t* const blockStarts = sparse.keptBlockStarts.data();
    const std::uint8_t* const rowsOnce = sparse.blockRowsOnce.data();
    for (const std::uint32_t k : sparse.rowsOffPass)
        std::copy_n(sources[k], 6, jacobians + 6 * std::size_t{sparse.nonZeroRows[k]});
    if (sparse.entriesOneRowOnce) {
        // Entry e's one run is passRuns[e], of one row, into a block no other entry writes: all of it
        // in the entry's record.
        for (const SparseRows::OneRowEntry& entry : sparse.oneRowEntries) {
            const forcesatpoint::SetAtPoint at(entry.segment->GetAxes(), entry.segment->GetPosition(),
                                               entry.frame->GetPosition());
            double* to = jacobians + std::size_t{entry.row} * 6;
            double* forces = blocks + 6 * std::size_t{entry.blockRow};
            if (at.ZeroForcesTurnToZeros())
                at.RowCopiedOwnMomentAlone(entry.source, to, forces);
            else
                at.RowCopied(entry.source, to, forces);
        }
        return;
    }
    std::uint32_t cleared = UINT32_MAX;
    for (std::size_t e = 0; e < count; ++e) {
        const SegmentFrame& entry = entries[e];
        double* block = blocks + 6 * std::size_t{blockStarts[entry.block]};
        const bool once = rowsOnce[entry.block] != 0;
        if (!once && entry.block != cleared) {
            std::fill_n(block, 6 * std::size_t{blockStarts[entry.block + 1] - blockStarts[entry.block]}, 0.0);
            cleared = entry.block;
        }
        const double* axes = entry.segment->GetAxes();
        const double* origin = entry.segment->GetPosition();
        const double* point = entry.frame->GetPosition();
        double* frameRows = jacobians + static_cast<std::size_t>(entry.frameIndex) * dim * 6;
        if (!once) {
            for (std::uint32_t k = runStarts[e]; k < runStarts[e + 1]; ++k) {
                const RowRun run = passRuns[k];
                double* to = frameRows + 6 * std::size_t{run.first};
                for (std::uint32_t j = 0; j < run.count; ++j)
                    std::copy_n(sources[runRows[k] + j], 6, to + 6 * std::size_t{j});
                forcesatpoint::Add(axes, origin, block + 6 * std::size_t{run.place}, point, to,
                                   static_cast<int>(run.count));
            }
            continue;
        }
        const forcesatpoint::SetAtPoint at(axes, origin, point);
        const bool ownMomentAlone = at.ZeroForcesTurnToZeros();
        for (std::uint32_t k = runStarts[e]; k < runStarts[e + 1]; ++k) {
            const RowRun run = passRuns[k];
            double* to = frameRows + 6 * std::size_t{run.first};
            double* forces = block + 6 * std::size_t{run.place};
            const double* const* from = sources + runRows[k];
            for (std::uint32_t j = 0; j < run.count; ++j) {
                if (ownMomentAlone)
                    at.RowCopiedOwnMomentAlone(from[j], to + 6 * std::size_t{j}, forces + 6 * std::size_t{j});
                else
                    at.RowCopied(from[j], to + 6 * std::size_t{j}, forces + 6 * std::size_t{j});
            }
        }
    }
}

void KivKinMeasureBase::ComputeJacobiansInSegmentPass() {
    // ComputeJacobians' copies and ComputeSegmentJacobians' dense pass, entry by entry: each block
    // has one entry, which writes it whole, the pass reads nothing the copies write but the rows,
    // and a row read from its measure is the row copied (the bits moved), so that the blocks take
    // the same numbers as from the copies.
    double* const jacobians = m_jacobianData;
    double* const blocks = SegmentJacobianStorage();
    if (m_segmentBlocksHolder != nullptr) {
        m_segmentBlocksHolder = nullptr;
        NoteSegmentBlocksMoved();
    }
    if (m_sparseRows) {
        ComputeSparseJacobiansInSegmentPass(jacobians, blocks);
        return;
    }
    const auto dim = static_cast<std::size_t>(GetJacobianDim());
    const double* const* const table = GetGatheredRowTable();
    const SegmentFrame* entry = m_lentPass != nullptr ? m_lentPass : m_segmentPass.data();
    const SegmentFrame* const end = entry + m_segmentPass.size();
    // A measure of one component (a driver of one joint, an angle) has one row per entry; its
    // pass asks for the lines ahead itself.
    if (dim == 1) {
        CopyOneRowInSegmentPass(entry, end, table, jacobians, blocks);
        return;
    }
    AskForPassLines(entry, end);
    const std::size_t frameRows = dim * 6;
    for (; entry != end; ++entry) {
        const forcesatpoint::SetAtPoint at(entry->segment->GetAxes(), entry->segment->GetPosition(),
                                           entry->frame->GetPosition());
        const double* const* sources = table + entry->frameIndex * dim;
        double* rows = jacobians + entry->frameIndex * frameRows;
        double* block = blocks + entry->block * frameRows;
        if (!at.ZeroForcesTurnToZeros()) {
            for (std::size_t k = 0; k < dim; ++k)
                at.RowCopied(sources[k], rows + k * 6, block + k * 6);
            continue;
        }
        // Rows of an angle's or an orientation's Jacobian hold forces of +0.
        for (std::size_t k = 0; k < dim; ++k)
            at.RowCopiedOwnMomentAlone(sources[k], rows + k * 6, block + k * 6);
    }
}

void KivKinMeasureBase::CopyOneRowInSegmentPass(const SegmentFrame* entry, const SegmentFrame* const end,
                                                const double* const* const table, double* const jacobians,
                                                double* const blocks) {
    // ComputeJacobiansInSegmentPass's rows with one row per frame and block: the same operations
    // on each row, without a loop over the rows (an angle's row holds a force of +0).
    //   The lines of the frames and segments are asked for ahead only beyond two entries: a driver
    // of one joint has two, whose lines the joint's constraint has just read on the same frames.
    if (end - entry > 2) {
        AskForPassLines(entry, end);
    }
    for (; entry != end; ++entry) {
        const forcesatpoint::SetAtPoint at(entry->segment->GetAxes(), entry->segment->GetPosition(),
                                           entry->frame->GetPosition());
        const double* source = table[entry->frameIndex];
        double* row = jacobians + std::size_t{entry->frameIndex} * 6;
        double* block = blocks + std::size_t{entry->block} * 6;
        if (at.ZeroForcesTurnToZeros())
            at.RowCopiedOwnMomentAlone(source, row, block);
        else
            at.RowCopied(source, row, block);
    }
}

void KivKinMeasureBase::ComputeSparseSegmentJacobians(const double* jacobians, double* blocks) {
    // As the dense pass, row by row: the rows left out are zero in every frame's Jacobian, and so
    // in every block, which keeps the others alone; each row kept takes the same terms in the same
    // order. A block whose rows each take the terms of one frame is written at once (the sums with
    // +0 that the cleared block's additions give); the others are cleared and added to.
    const auto dim = static_cast<std::size_t>(GetConfiguredDim());
    const SegmentFrame* const entries = m_lentPass != nullptr ? m_lentPass : m_segmentPass.data();
    const std::size_t count = m_segmentPass.size();
    const SparseRows& sparse = *m_sparse;
    const RowRun* const passRuns = sparse.passRuns.data();
    const std::uint32_t* const runStarts = sparse.passRunStarts.data();
    const std::uint32_t* const blockStarts = sparse.keptBlockStarts.data();
    const std::uint8_t* const rowsOnce = sparse.blockRowsOnce.data();
    std::uint32_t cleared = UINT32_MAX;
    for (std::size_t e = 0; e < count; ++e) {
        const SegmentFrame& entry = entries[e];
        double* block = blocks + 6 * std::size_t{blockStarts[entry.block]};
        const bool once = rowsOnce[entry.block] != 0;
        if (!once && entry.block != cleared) {
            std::fill_n(block, 6 * std::size_t{blockStarts[entry.block + 1] - blockStarts[entry.block]}, 0.0);
            cleared = entry.block;
        }
        const double* axes = entry.segment->GetAxes();
        const double* origin = entry.segment->GetPosition();
        const double* point = entry.frame->GetPosition();
        const double* frameRows = jacobians + static_cast<std::size_t>(entry.frameIndex) * dim * 6;
        for (std::uint32_t k = runStarts[e]; k < runStarts[e + 1]; ++k) {
            const RowRun run = passRuns[k];
            double* to = block + 6 * std::size_t{run.place};
            const double* from = frameRows + 6 * std::size_t{run.first};
            if (once)
                forcesatpoint::Set(axes, origin, to, point, from, static_cast<int>(run.count));
            else
                forcesatpoint::Add(axes, origin, to, point, from, static_cast<int>(run.count));
        }
    }
}

std::size_t KivKinMeasureBase::GetSegmentPassBytes() const {
    return GatheredRowsPassBytes() + m_segmentPass.size() * sizeof(SegmentFrame) +
           SegmentBlocksSize() * sizeof(double);
}

void KivKinMeasureBase::PlaceSegmentPass(const std::shared_ptr<KivKinSegmentPassRoom>& room, std::size_t slot,
                                         std::byte* at) {
    // The gathering table (a copy: the configuration's own stays where it is), the pass's table and
    // the numbers the blocks hold now (zeros when none were made), into the room.
    const double* numbers = SegmentJacobianStorage();
    const std::size_t rowBytes = GatheredRowsPassBytes();
    const std::size_t tableBytes = m_segmentPass.size() * sizeof(SegmentFrame);
    const std::size_t blockBytes = SegmentBlocksSize() * sizeof(double);
    if (rowBytes != 0)
        std::memcpy(at, m_componentJacobianRows.data(), rowBytes);
    at += rowBytes;
    if (tableBytes != 0)
        std::memcpy(at, m_segmentPass.data(), tableBytes);
    if (blockBytes != 0)
        std::memcpy(at + tableBytes, numbers, blockBytes);
    DropSegmentPassRoom();
    std::vector<double>().swap(m_segmentJacobians);
    NoteSegmentBlocksMoved();
    m_passRoom = room;
    m_passSlot = slot;
    if (rowBytes != 0)
        m_gatheredRowTable = reinterpret_cast<const double* const*>(at - rowBytes);
    m_lentPass = reinterpret_cast<const SegmentFrame*>(at);
    m_lentBlocks = reinterpret_cast<double*>(at + tableBytes);
    room->measures[slot] = this;
}

void KivKinMeasureBase::LeaveSegmentPassRoom() {
    if (m_passRoom == nullptr)
        return;
    const double* lent = m_lentBlocks;
    m_segmentJacobians.assign(lent, lent + SegmentBlocksSize());
    DropSegmentPassRoom();
}

void KivKinMeasureBase::DropSegmentPassRoom() {
    if (m_passRoom == nullptr)
        return;
    if (m_passSlot < m_passRoom->measures.size() && m_passRoom->measures[m_passSlot] == this)
        m_passRoom->measures[m_passSlot] = nullptr;
    m_passRoom.reset();
    m_gatheredRowTable = m_componentJacobianRows.data();
    m_lentPass = nullptr;
    m_lentBlocks = nullptr;
    m_passSlot = 0;
    NoteSegmentBlocksMoved();
}

[[gnu::always_inline]] inline void KivKinMeasureBase::RefreshJacobiansInPlace() {
    // The measure's own stamp: one that only shows its mirror's current numbers (AreJacobiansCurrent)
    // takes them here, so that its stamp and counts tell which of the mirror's computations it holds
    // (the reading of the mirror's segment blocks asks that).
    if (gMechJacobianReuse && m_jacobianState == gMechPositionState)
        return;
    // A measure without a mirror (most) does not call for the copy.
    if (m_jacobianMirror == nullptr || !CopyMirroredJacobians()) {
        if (m_gathersJacobians)
            KivKinMeasureBase::ComputeJacobians();
        else if (m_ownJacobianSlot != 0)
            s_ownJacobianComputations[m_ownJacobianSlot](*this);
        else
            ComputeJacobians();
    }
    m_jacobianState = gLatestJacobianStamp = gMechPositionState;
    ++m_jacobianCount;
}

[[gnu::always_inline]] inline void KivKinMeasureBase::RefreshSegmentJacobiansInPlace() {
    if (gMechJacobianReuse && AreSegmentJacobiansCurrent())
        return;
    if (!ReadMirroredSegmentJacobians())
        ComputeSegmentJacobians();
    m_segmentJacobianState = gLatestJacobianStamp = gMechPositionState;
    m_segmentJacobianSource = m_jacobianCount;
}

void KivKinMeasureBase::RefreshJacobians() {
    RefreshJacobiansInPlace();
}

void KivKinMeasureBase::RefreshSegmentJacobians() {
    RefreshSegmentJacobiansInPlace();
}

void KivKinMeasureBase::EndJacobianView() {
    if (!ForgetView(this))
        return;
    // What a study found about its measures' views (the engine that passes a viewer by while its
    // mirror's Jacobians stand) holds no more.
    ++gMeasureMirrorVersion;
    const bool targetFollows = m_jacobianTarget == m_jacobianData;
    m_jacobianData = TakeOwnStorage(m_jacobians->Data());
    if (targetFollows)
        m_jacobianTarget = m_jacobianData;
}

bool KivKinMeasureBase::GathersAsOf(const KivKinMeasureBase& other) const {
    // Both copy their gathered rows in place (the base routines, not a probing measure's).
    const auto copiesRows = [](const KivKinMeasureBase& measure) {
        const KivRuntimeClass* runtimeClass = measure.GetDynamicRuntimeClass();
        return runtimeClass != nullptr &&
               !runtimeClass->IsDerivedFrom(KivKinMeasureReal::GetRuntimeClass()) &&
               measure.m_jacobianData != nullptr && measure.m_jacobianTarget == measure.m_jacobianData &&
               measure.m_dimConfigured &&
               measure.m_nComponents == static_cast<std::uint64_t>(measure.m_configuredDim);
    };
    if (&other == this || !copiesRows(*this) || !copiesRows(other))
        return false;
    if (m_configuredDim != other.m_configuredDim || m_nComponents != other.m_nComponents ||
        m_nDepRefFrames != other.m_nDepRefFrames || m_depRefFrames != other.m_depRefFrames)
        return false;
    // The same rows: those `other` gathers, or `other`'s own rows in their order (a measure that
    // gathers a constraint's components). A row missing would keep whatever the measure held.
    // The same rows zero at every state.
    if (m_sparseRows != other.m_sparseRows ||
        (m_sparseRows && m_sparse->nonZeroRows != other.m_sparse->nonZeroRows))
        return false;
    // Of a measure with rows zero at every state, the others: those the two gather alone.
    const auto n = static_cast<std::size_t>(m_nComponents);
    bool ownRows = true, sameRows = true;
    if (m_sparseRows) {
        for (std::size_t k = 0; k < m_sparse->nonZeroRows.size() && ownRows; ++k)
            ownRows = m_sparse->nonZeroRowSources[k] ==
                      other.m_jacobianData + 6 * std::size_t{m_sparse->nonZeroRows[k]};
        sameRows = m_sparse->nonZeroRowSources == other.m_sparse->nonZeroRowSources;
    } else {
        ownRows = m_componentJacobianRows.size() == static_cast<std::size_t>(m_nDepRefFrames) * n;
        for (std::size_t r = 0; r < m_componentJacobianRows.size() && ownRows; ++r)
            ownRows = m_componentJacobianRows[r] == other.m_jacobianData + 6 * r;
        sameRows = m_componentJacobianRows == other.m_componentJacobianRows &&
                   std::find(m_componentJacobianRows.begin(), m_componentJacobianRows.end(), nullptr) ==
                       m_componentJacobianRows.end();
    }
    if (!ownRows && !sameRows)
        return false;
    // The same segments with the same frames each.
    if (m_segments != other.m_segments || m_segmentBlockSize != other.m_segmentBlockSize ||
        m_segmentPass.size() != other.m_segmentPass.size())
        return false;
    for (std::size_t e = 0; e < m_segmentPass.size(); ++e)
        if (m_segmentPass[e].block != other.m_segmentPass[e].block ||
            m_segmentPass[e].frameIndex != other.m_segmentPass[e].frameIndex)
            return false;
    return true;
}

bool KivKinMeasureBase::MirrorJacobiansOf(KivKinMeasureBase* source) {
    EndJacobianView();
    ++gMeasureMirrorVersion;
    m_jacobianMirror = nullptr;
    m_segmentBlocksHolder = nullptr;
    NoteSegmentBlocksMoved();
    m_mirroredCount = m_mirroredSource = 0;
    if (source == nullptr || !GathersAsOf(*source))
        return false;
    m_jacobianMirror = source;
    m_mirrorLayout = source->m_layoutSerial;
    // The Jacobians member shows the source's storage instead of holding copies, where nothing
    // else depends on where either keeps its numbers: no gathering table points into this
    // measure's storage, no measure views this one, the source views none, and neither member's
    // elements live in lent room. A study's step then copies nothing: the source's numbers are
    // the measure's own at every state (GathersAsOf), and a computation of its own writes the
    // very numbers the source's gives in the same state.
    JacobianViews& views = Views();
    AFloatData& own = m_jacobians->Data();
    AFloatData& viewed = source->m_jacobians->Data();
    const auto count = static_cast<std::size_t>(m_nDepRefFrames) * m_nComponents * 6;
    if (count == 0 || static_cast<std::size_t>(own.GetCount()) != count ||
        static_cast<std::size_t>(viewed.GetCount()) != count || own.AreElementsLent() ||
        viewed.AreElementsLent() || m_jacobianData != own.DoubleElements() ||
        source->m_jacobianData != viewed.DoubleElements() || views.gatheredFrom.count(this) != 0 ||
        views.viewersBySource.count(this) != 0 || views.sourceByViewer.count(source) != 0)
        return true;
    // The move writes the member's numbers into the room: they are made the source's first.
    std::copy_n(source->m_jacobianData, count, m_jacobianData);
    own.MoveElementsInto(source->m_jacobianData, count);
    m_jacobianData = m_jacobianTarget = own.DoubleElements();
    views.viewersBySource.emplace(source, this);
    views.sourceByViewer.emplace(this, source);
    return true;
}

bool KivKinMeasureBase::CopyMirroredJacobians() {
    const KivKinMeasureBase* source = m_jacobianMirror;
    // Only the numbers of these positions that reuse lets stand: without reuse every measure
    // computes its own.
    // The source's own stamp, which goes with the count noted below.
    if (source == nullptr || !gMechJacobianReuse || source->m_jacobianState != gMechPositionState ||
        source->m_layoutSerial != m_mirrorLayout)
        return false;
    const std::size_t count = static_cast<std::size_t>(m_nDepRefFrames) * m_nComponents * 6;
    const double* from = source->m_jacobianData;
    double* to = m_jacobianData;
    // A measure that views the source's storage (MirrorJacobiansOf) holds the numbers already. Rows
    // zero at every state are zero in both (GathersAsOf: the two leave out the same).
    if (to != from && m_sparseRows) {
        for (const std::uint32_t r : m_sparse->nonZeroRows)
            for (std::size_t c = 0; c < 6; ++c)
                to[6 * std::size_t{r} + c] = from[6 * std::size_t{r} + c];
    } else if (to != from) {
        for (std::size_t i = 0; i < count; ++i)
            to[i] = from[i];
    }
    m_mirroredSource = source->m_jacobianCount;
    // RefreshJacobians counts this computation next.
    m_mirroredCount = m_jacobianCount + 1;
    return true;
}

// Inline in RefreshSegmentJacobians, where every refresh of a study's segment blocks asks it.
[[gnu::always_inline]] inline bool KivKinMeasureBase::ReadMirroredSegmentJacobians() {
    const KivKinMeasureBase* source = m_jacobianMirror;
    // The source's blocks come from the very Jacobians this measure copied last and holds now.
    if (source == nullptr || !gMechJacobianReuse || source->m_layoutSerial != m_mirrorLayout ||
        m_mirroredCount != m_jacobianCount || !source->AreSegmentJacobiansCurrent() ||
        source->m_segmentJacobianSource != m_mirroredSource)
        return false;
    // The source's blocks are current, so made; the same segments and block size make them as
    // many as this measure's. They are read where the source keeps them, not copied: a step's
    // reaction solve reads each block once.
    // A source that reads another's blocks in turn is followed; one that would lead back here is
    // not taken.
    for (const KivKinMeasureBase* holder = source; holder != nullptr; holder = holder->m_segmentBlocksHolder)
        if (holder == this)
            return false;
    if (m_segmentBlocksHolder != source) {
        m_segmentBlocksHolder = source;
        NoteSegmentBlocksMoved();
    }
    return true;
}

void KivKinMeasureBase::GetSegmentJacobian(const KivSeg* segment, double* dest, int stride) const {
    const int place = PlaceInList(m_segments, m_tables ? &m_tables->segmentIndex : nullptr, segment);
    if (place < 0)
        Refuse(this, "The Jacobian of the measure with respect to segment '" +
                         (segment != nullptr ? KivObject::GetCompleteName(segment) : std::string("none")) +
                         "' was asked for, but the measure does not depend on that segment.");
    const double* block = GetSegmentJacobianBlock(static_cast<std::size_t>(place));
    const int dim = GetConfiguredDim();
    if (m_sparseRows) {
        // The rows the block keeps, the others zero.
        for (int k = 0; k < dim; ++k)
            for (int c = 0; c < 6; ++c)
                dest[static_cast<std::ptrdiff_t>(k) * stride + c] = 0.0;
        const auto i = static_cast<std::size_t>(place);
        for (std::uint32_t r = m_sparse->blockRunStarts[i]; r < m_sparse->blockRunStarts[i + 1]; ++r)
            for (std::uint32_t n = 0; n < m_sparse->blockRuns[r].count; ++n, block += 6)
                for (int c = 0; c < 6; ++c)
                    dest[static_cast<std::ptrdiff_t>(m_sparse->blockRuns[r].first + n) * stride + c] =
                        block[c];
        return;
    }
    for (int k = 0; k < dim; ++k)
        for (int c = 0; c < 6; ++c)
            dest[static_cast<std::ptrdiff_t>(k) * stride + c] = block[static_cast<std::size_t>(k * 6 + c)];
}

void KivKinMeasureBase::CollectForceAtPointEntries(AForceAtPointList&, KivObject*) {}

void KivKinMeasureBase::RegisterSegmentRefreshInUpdateEngine(AKivUpdateEngine& engine) {
    // The lines of the measure that the pass reads come with the Jacobians' refresh before it (its
    // state's lines); the hint names the pass's table, in the room a study lends it.
    engine.Register<&KivKinMeasureBase::RefreshSegmentJacobians>(
        this, nullptr,
        m_lentPass != nullptr ? static_cast<const void*>(m_lentPass)
                              : static_cast<const void*>(m_segmentPass.data()));
}

void KivKinMeasureBase::RegisterWithSegmentRefreshInUpdateEngine(AKivUpdateEngine& engine) {
    MakeSegmentBlocks();
    if (m_engineScheduled) {
        RegisterSegmentRefreshInUpdateEngine(engine);
        return;
    }
    const int n = m_kinMeasureArr->Data().GetCount();
    for (int i = 0; i < n; ++i)
        if (KivKinMeasureBase* element = DynamicCast(m_kinMeasureArr->GetObjectAt(i)))
            element->RegisterInUpdateEngine(engine, &KivKinMeasureBase::RefreshJacobians);
    // The state's three lines hold the segment refresh's stamps as well.
    engine.Register<&KivKinMeasureBase::RefreshJacobiansAndSegmentJacobians>(this, &m_jacobianState,
                                                                             JacobianRefreshHint());
    m_engineScheduled = true;
}

void KivKinMeasureBase::RefreshJacobiansAndSegmentJacobians() {
    // The segment pass's table, which the segment refresh reads first, is asked for here, so that
    // its wait overlaps with the refresh of the Jacobians.
    __builtin_prefetch(m_lentPass != nullptr ? static_cast<const void*>(m_lentPass)
                                             : static_cast<const void*>(m_segmentPass.data()));
    // Jacobians that RefreshJacobians would copy by the table leave the blocks due as well (their
    // computation count moves on): a pass that meets every row makes both, reading each row once.
    if (m_passCopiesRows && !(gMechJacobianReuse && m_jacobianState == gMechPositionState) &&
        m_jacobianMirror == nullptr && m_jacobianData != nullptr && m_jacobianTarget == m_jacobianData) {
        ComputeJacobiansInSegmentPass();
        m_jacobianState = gLatestJacobianStamp = gMechPositionState;
        ++m_jacobianCount;
        m_segmentJacobianState = gMechPositionState;
        m_segmentJacobianSource = m_jacobianCount;
        return;
    }
    RefreshJacobiansInPlace();
    RefreshSegmentJacobiansInPlace();
}

void KivKinMeasureBase::CollectGatheredMeasures(AFlatPointerSet<KivKinMeasureBase>& gathered) const {
    const int n = m_kinMeasureArr->Data().GetCount();
    for (int i = 0; i < n; ++i)
        if (KivKinMeasureBase* element = DynamicCast(m_kinMeasureArr->GetObjectAt(i)))
            if (gathered.Insert(element))
                element->CollectGatheredMeasures(gathered);
}

const void* KivKinMeasureBase::JacobianRefreshHint() const {
    if (!m_gathersJacobians)
        return GetJacobianHint();
    if (m_sparseRows)
        return m_sparse->nonZeroRowSources.data();
    return m_gatheredRowTable;
}

void KivKinMeasureBase::RegisterInUpdateEngine(AKivUpdateEngine& engine,
                                               void (KivKinMeasureBase::*operation)(), bool byShownMirror) {
    if (m_engineScheduled)
        return;
    const int n = m_kinMeasureArr->Data().GetCount();
    for (int i = 0; i < n; ++i)
        if (KivKinMeasureBase* element = DynamicCast(m_kinMeasureArr->GetObjectAt(i)))
            element->RegisterInUpdateEngine(engine, operation, byShownMirror);
    // A measure that shows its mirror's storage is current while the mirror is (ShowsCurrentMirror):
    // the mirror's stamp tells the engine all it needs.
    // The table of gathered rows, which a refresh of a gathering measure reads first, is asked for
    // ahead with the state.
    const void* state = byShownMirror ? GetJacobianStandingStamp() : &m_jacobianState;
    // (The studies' refresh of the Jacobians, named at compile time, is called without its pointer.)
    if (operation == &KivKinMeasureBase::RefreshJacobians)
        engine.Register<&KivKinMeasureBase::RefreshJacobians>(this, state, JacobianRefreshHint());
    else
        engine.Register(this, operation, state, JacobianRefreshHint());
    // (The segment blocks are not asked for here: of the measures a refresh of the Jacobians
    // visits, those whose blocks a study's steps compute are made ready where their segment refresh
    // is registered, MakeSegmentBlocks. The work arrays are made by the first computation that
    // takes them: a measure whose computations take none holds none.)
    m_engineScheduled = true;
}

// --- KivKinMeasure -------------------------------------------------------------------------------

KivKinMeasure::KivKinMeasure(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureBase(owner, name, std::move(spec)),
      m_pos(CreateMember<KivVector>(this, CollectedName<"Pos">(), InitDemand::Denied, EvalMoment::PosVar)),
      m_vel(CreateMember<KivVector>(this, CollectedName<"Vel">(), InitDemand::Denied, EvalMoment::VelVar)),
      m_acc(CreateMember<KivVector>(this, CollectedName<"Acc">(), InitDemand::Denied, EvalMoment::AccVar)),
      m_viewKinMeasure(MakeOrPutOffView()) {
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    for (KivVector* value : {m_pos, m_vel, m_acc})
        value->AddValueDependency(&GetTimeMember());
}

KivKinMeasure* KivKinMeasure::DynamicCast(KivObject* object) {
    if (object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = object->GetDynamicRuntimeClass();
    if (runtimeClass == nullptr || !runtimeClass->IsDerivedFrom(KivKinMeasure::GetRuntimeClass()))
        return nullptr;
    return static_cast<KivKinMeasure*>(object);
}

KivDrawKinMeasure* KivKinMeasure::MakeOrPutOffView() {
    const std::size_t place = GetPlaceOfNextMember();
    if (place <= UINT16_MAX && PutOffMemberInPlace(kViewKinMeasureSlot)) {
        m_viewPlace = static_cast<std::uint16_t>(place);
        const std::size_t registryPlace = KivConfigRegistry::ReservePlace();
        if (registryPlace < UINT32_MAX)
            m_viewRegistryPlace = static_cast<std::uint32_t>(registryPlace);
        return nullptr;
    }
    return MakeView();
}

KivDrawKinMeasure* KivKinMeasure::MakeView() {
    if (m_viewRegistryPlace != UINT32_MAX)
        KivConfigRegistry::TakePlaceNext(m_viewRegistryPlace);
    // Every measure makes one: the name is collected once.
    static const ACollectedStr& name = ACollectedStr::Collect("viewKinMeasure");
    auto* view = CreateMember<KivDrawKinMeasure>(this, name, InitDemand::Optional, EvalMoment::Const);
    KivConfigRegistry::TakePlaceNext(SIZE_MAX);
    view->SetVisibleOn(false);
    view->SetBuiltIn(true);
    if (m_viewShownWhenMade)
        view->SetVisibleOn(true);
    if (m_viewDeniedWhenMade)
        view->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    return view;
}

void KivKinMeasure::DenyViewKinMeasure() {
    if (HasMemberPutOffInPlace(kViewKinMeasureSlot))
        m_viewDeniedWhenMade = true;
    else
        m_viewKinMeasure->GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

std::size_t KivKinMeasure::MakeMemberPutOffInPlace(unsigned slot) {
    if (slot != kViewKinMeasureSlot)
        return KivKinMeasureBase::MakeMemberPutOffInPlace(slot);
    m_viewKinMeasure = MakeView();
    return m_viewPlace;
}

std::string_view KivKinMeasure::GetNameOfMemberPutOffInPlace(unsigned slot) const {
    return slot == kViewKinMeasureSlot ? "viewKinMeasure"
                                       : KivKinMeasureBase::GetNameOfMemberPutOffInPlace(slot);
}

void KivKinMeasure::AddDrawObjects(KivDrawObjectSet& drawObjects) {
    drawObjects.Insert(&GetViewKinMeasure());
}

void KivKinMeasure::CountOutputUpdate() {
    KivKinMeasureBase::CountOutputUpdate();
    StoreApproxPos();
}

void KivKinMeasure::ClearUpdateStamps() {
    KivKinMeasureBase::ClearUpdateStamps();
    ClearApproxPos();
}

double* KivKinMeasure::GetValueRoomRest(std::size_t& count) {
    count = 0;
    const auto size = static_cast<std::size_t>(std::max(GetConfiguredDim(), 0));
    if (size == 0 || 3 * size > kValueRoomSize || m_posValues != m_valueRoom ||
        m_velValues != m_valueRoom + size || m_accValues != m_valueRoom + 2 * size)
        return nullptr;
    count = kValueRoomSize - 3 * size;
    return m_valueRoom + 3 * size;
}

void KivKinMeasure::SetUpValues() {
    // The frames among the members made (linked references standing for their targets): a member
    // put off in place (a constraint's reaction) is no frame, nor is a value (most members).
    const KivRuntimeClass* frameClass = KivRefFrame::GetRuntimeClass();
    std::vector<KivRefFrame*> frames;
    for (KivObject* member : HasMembersPutOff() ? GetMembers() : GetMembersMade()) {
        if (member->IsValue())
            continue;
        KivObject* tested = member->IsReferenceFlagSet() ? member->GetLinkedTarget() : member;
        const KivRuntimeClass* testedClass = tested != nullptr ? tested->GetDynamicRuntimeClass() : nullptr;
        if (testedClass != nullptr && testedClass->IsDerivedFrom(frameClass))
            frames.push_back(static_cast<KivRefFrame*>(tested));
    }
    for (KivRefFrame* frame : frames)
        ConfigureDependency(*frame);
    const int dim = std::max(GetDim(), 0);
    const auto size = static_cast<std::size_t>(dim);
    KivVector* const values[] = {m_pos, m_vel, m_acc};
    // A few numbers move into the measure's own room, one value after another; more stay in
    // storage of their own. Values that lie in the room elsewhere than this dimension places them
    // (a configuration of another dimension) first leave it, emptied (they are zeroed below
    // anyway): none is then written over by the move of another.
    const bool fits = dim > 0 && 3 * size <= kValueRoomSize;
    bool elsewhere = false;
    for (std::size_t k = 0; k < 3; ++k) {
        const double* elements = values[k]->Data().DoubleElements();
        elsewhere = elsewhere || (LiesInValueRoom(elements) && (!fits || elements != m_valueRoom + k * size));
    }
    if (elsewhere)
        for (KivVector* value : values)
            if (LiesInValueRoom(value->Data().DoubleElements()))
                value->Data().SetVectorSize(0);
    double* room = m_valueRoom;
    for (KivVector* value : values) {
        AFloatData& data = value->Data();
        data.SetVectorSize(dim);
        data.ZeroRange(0, dim);
        if (fits && data.DoubleElements() != room && !data.AreElementsLent())
            data.MoveElementsInto(room, size);
        room += size;
    }
    m_posValues = m_pos->Data().DoubleElements();
    m_velValues = m_vel->Data().DoubleElements();
    m_accValues = m_acc->Data().DoubleElements();
    KivKinMeasureBase::SetUpValues();
    // Shown by the default visibility when the model draws the measure in no other way; a
    // drawing put off is named by nothing, and shown when it is made.
    const bool putOff = HasMemberPutOffInPlace(kViewKinMeasureSlot);
    if (putOff || !m_viewKinMeasure->IsDefinedInModel()) {
        KivDrawObjectSet own;
        CollectOwnDrawObjects(own);
        if (own.empty() && IsDefaultVisibilityOn("KivKinMeasureOnOff")) {
            if (putOff)
                m_viewShownWhenMade = true;
            else
                m_viewKinMeasure->SetVisibleOn(true);
        }
    }
}

// --- KivKinMeasureReal ---------------------------------------------------------------------------

void KivKinMeasureReal::ComputePos() {
    const KivMechForcedUpdate forced;
    UpdatePos();
}

void KivKinMeasureReal::ComputeVel() {
    const KivMechForcedUpdate forced;
    UpdateVel();
}

void KivKinMeasureReal::ComputeAcc() {
    const KivMechForcedUpdate forced;
    UpdateAcc();
}

void KivKinMeasureReal::ComputeJacobians() {
    const KivMechForcedUpdate forced;
    if (!JacobiansNeedVelocity() && ComputeVelocityJacobians(JacobianData()))
        return;
    UpdateVel();
    if (!ComputeVelocityJacobians(JacobianData()))
        ProbeJacobians();
}

void KivKinMeasureReal::ComputeProbedJacobians() {
    const KivMechForcedUpdate forced;
    UpdateVel();
    ProbeJacobians();
}

bool KivKinMeasureReal::ComputeVelocityJacobians(double*) {
    return false;
}

void KivKinMeasureReal::ProbeJacobians() {
    const int dim = GetConfiguredDim();
    // The velocity values are read directly: the dimension is fixed for the whole probe.
    const double* velocityValues = GetVelValues();
    double* const baseVel = WorkArray(Work::ProbeBase);
    double* const probedVel = WorkArray(Work::Probed);
    if (velocityValues != nullptr)
        std::copy_n(velocityValues, dim, baseVel);
    double* jacobians = JacobianData();
    const std::vector<KivRefFrame*>& frames = GetDepRefFrames();
    for (std::size_t k = 0; k < frames.size(); ++k) {
        double* block = jacobians + static_cast<std::ptrdiff_t>(k) * dim * 6;
        for (const bool angular : {false, true}) {
            double* velocity = angular ? WritableOmega(*frames[k]) : WritableVelocity(*frames[k]);
            for (int j = 0; j < 3; ++j) {
                const double saved = velocity[j];
                velocity[j] += 1.0;
                UpdateVel();
                if (velocityValues != nullptr)
                    std::copy_n(velocityValues, dim, probedVel);
                for (int m = 0; m < dim; ++m)
                    block[m * 6 + (angular ? 3 : 0) + j] = probedVel[m] - baseVel[m];
                velocity[j] = saved;
            }
        }
    }
    UpdateVel();
}

void KivKinMeasureReal::CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) {
    const int dim = GetConfiguredDim();
    for (KivRefFrame* frame : GetDepRefFrames()) {
        if (frame->GetRigidBody() != body)
            continue;
        double* rDot = WritableVelocity(*frame);
        double* omega = WritableOmega(*frame);
        double savedRDot[3], savedOmega[3];
        std::copy_n(rDot, 3, savedRDot);
        std::copy_n(omega, 3, savedOmega);
        UpdateVel();
        double* const baseVel = WorkArray(Work::ForceBase);
        GetVel(baseVel);
        auto record = std::make_unique<AForceAtPointMeasure>(dim, this, body, frame);
        for (const bool angular : {false, true}) {
            double* velocity = angular ? omega : rDot;
            std::vector<double>& response = angular ? record->angular : record->linear;
            for (int j = 0; j < 3; ++j) {
                velocity[j] += 1.0;
                UpdateVel();
                for (int k = 0; k < dim; ++k)
                    response[static_cast<std::size_t>(k * 3 + j)] = m_velValues[k] - baseVel[k];
                velocity[j] = angular ? savedOmega[j] : savedRDot[j];
            }
        }
        std::copy_n(savedRDot, 3, rDot);
        std::copy_n(savedOmega, 3, omega);
        UpdateVel();
        out.push_back(std::move(record));
    }
}

void KivKinMeasureReal::ClearApproxPos() {
    std::fill_n(m_approxPos, m_approxCount, 0.0);
}

void KivKinMeasureReal::SetApproxPos(double value, int index) {
    if (index >= 0 && index < m_approxCount)
        m_approxPos[index] = value;
}

std::vector<double> KivKinMeasureReal::GetApproxPos() const {
    return std::vector<double>(m_approxPos, m_approxPos + m_approxCount);
}

void KivKinMeasureReal::NoteApproxRoomCopies() {
    const double* pos = GetPosValues();
    const int dim = GetConfiguredDim();
    m_approxRoomCopies = pos != nullptr && pos == GetPosRoom() && IsDimConfigured() && dim > 0
                             ? static_cast<std::uint8_t>(std::min(dim, static_cast<int>(m_approxCount)))
                             : 0;
}

void KivKinMeasureReal::AllocateApproxPos(int n) {
    if (m_approxCount == 0 && n > 0) {
        m_approxCount = static_cast<std::uint8_t>(std::min(n, kApproxDim));
        std::fill_n(m_approxPos, kApproxDim, 0.0);
        ClearApproxPos();
        NoteApproxRoomCopies();
    }
}

ZEP::ZEPCompositeObject* KivKinMeasureBase::CreateDrawingSceneObject(ZEP::ZEPContainer* container,
                                                                     ZEP::ZEPCompositeObject* parent,
                                                                     KivDrawKinMeasure* drawing, bool part) {
    return ZEP::CreateKinMeasureDrawing(container, parent, this, drawing, part);
}
