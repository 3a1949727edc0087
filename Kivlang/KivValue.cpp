#include "Kivlang/KivValue.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ModelTextOptions.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/ParserMessages.h"

#include "core/AFlatPointerMap.h"
#include "core/ARecentTable.h"
#include "core/AUsrMsg.h"
#include "core/LogStream.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char kSetValueRefused[] = "'Set Value' operation on this value-object is not allowed";
const char kSetValueBreaks[] = "'Set Value' operation on this value-object has broken symbolic dependency. "
                               "('Reset Value' to re-establish this dependency)";
const char kSetValueFailed[] = "Unknown error when 'Set Value' operation.";
const char kSetValueNotAllowed[] = "Error : Set value is not allowed for given model running state.";
const char kSettingValueNotAllowed[] = "Error : Setting value is not allowed for given model running state.";

// Values are written to model text with two blanks per level.
void WriteIndent(std::ostream& out, int indent) {
    for (int i = 0; i < indent; ++i)
        out << "  ";
}

EvalMoment Later(EvalMoment a, EvalMoment b) {
    return static_cast<std::int32_t>(a) >= static_cast<std::int32_t>(b) ? a : b;
}

bool IsLater(EvalMoment a, EvalMoment b) {
    return static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
}

// A general object error about the value, with the whole text given here.
void ReportObjectError(const KivValue* value, int kind, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(value, text.c_str(), kind).Report(__FILE__, __LINE__);
}

// The fatal error of a value whose definition depends on itself, with the cycle of values when
// one is found through the dependency lists.
[[noreturn]] void RaiseCircularDependency(const KivValue* value) {
    throw AError_CircularDependency(value);
}

// The cells of the initialisation-demand table: rows Optional, Obligatory, Denied and declared
// by the model text; columns no initialisation, initialisation without expression, by
// expression, #default, and the same three again with the class-template #var mark.
enum DemandOutcome { Ok, DefaultForObligatory, DemandUnsatisfied, InitDenied, NotInitialized };
constexpr DemandOutcome kDemandTable[4][7] = {
    {Ok, Ok, Ok, Ok, NotInitialized, Ok, Ok},
    {DemandUnsatisfied, Ok, Ok, DefaultForObligatory, NotInitialized, Ok, DefaultForObligatory},
    {Ok, Ok, InitDenied, InitDenied, InitDenied, InitDenied, InitDenied},
    {Ok, Ok, Ok, Ok, NotInitialized, Ok, Ok},
};

} // namespace

bool KivDependencyChain::Contains(const KivValue* v) const {
    for (const KivDependencyChain* link = this; link != nullptr; link = link->previous)
        if (link->value == v)
            return true;
    return false;
}

namespace {

// The shapes that values of the process declared, numbered in the order they were first
// declared; number 0 is the undefined shape. A value keeps the number of its shape in a byte:
// the classes of a process declare a few dozen shapes, and a shape beyond the numbers the table
// holds is kept apart by the value. Entries once numbered never change; models load on threads
// of their own, so a number is published only with its shape in place.
class DeclaredShapes {
public:
    static constexpr std::size_t kCapacity = 255;

    static DeclaredShapes& Get() {
        // Left to the end of the process, as the pooled shapes are.
        static DeclaredShapes* const table = new DeclaredShapes;
        return *table;
    }
    const ADimensions* Shape(std::uint8_t number) const {
        return m_shapes[number].load(std::memory_order_relaxed);
    }
    // The shape's number; kCapacity when the table is full.
    static std::size_t NumberOf(const ADimensions* shape) {
        // The values of a class declare the same few shapes object after object. A number, once
        // given, stays the shape's: each thread keeps the numbers it found last by the shape's
        // address and answers them without the search.
        struct Remembered {
            const ADimensions* shape = nullptr;
            std::size_t number = 0;
        };
        thread_local ARecentTable<Remembered, 16> remembered;
        Remembered& slot = remembered.SlotOf(AHashAddress(shape));
        if (slot.shape == shape && shape != nullptr)
            return slot.number;
        const std::size_t number = Get().Search(shape);
        if (number != kCapacity)
            slot = Remembered{shape, number};
        return number;
    }

private:
    // Kept out of NumberOf, whose answers come from the thread's table nearly always.
    [[gnu::noinline]] std::size_t Search(const ADimensions* shape) {
        const std::size_t published = m_count.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < published; ++i)
            if (m_shapes[i].load(std::memory_order_relaxed) == shape)
                return i;
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::size_t count = m_count.load(std::memory_order_relaxed);
        for (std::size_t i = published; i < count; ++i)
            if (m_shapes[i].load(std::memory_order_relaxed) == shape)
                return i;
        if (count == kCapacity)
            return kCapacity;
        m_shapes[count].store(shape, std::memory_order_relaxed);
        m_count.store(count + 1, std::memory_order_release);
        return count;
    }

    DeclaredShapes() { m_shapes[0].store(ADimensions::Undefined(), std::memory_order_relaxed); }

    std::array<std::atomic<const ADimensions*>, kCapacity> m_shapes{};
    std::atomic<std::size_t> m_count{1};
    std::mutex m_mutex;
};

} // namespace

KivValue::KivValue(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivRealObject(owner, name, std::move(spec)) {
    static_assert(DeclaredShapes::kCapacity == kKeptApart, "a shape number is kept apart beyond the table");
    SetValueFlag();
}

KivValue::~KivValue() {
    SetEvaluating(false);
    if (SeldomParts* seldom = PeekSeldom())
        seldom->valueParts.reset();
}

// --- Data ------------------------------------------------------------------------------------

bool KivValue::CanAssign(const AData& source) const {
    const AData* data = GetData();
    return data != nullptr && source.GetElementType() == data->GetElementType() &&
           GetDeclaredShape()->IsCompatible(*source.GetDimensions());
}

void KivValue::AssignData(const AData& source) {
    if (!CanAssign(source))
        throw ADataInitializationError();
    GetData()->Assign(source);
}

KivValueRareParts& KivValue::ValueRare() {
    SeldomParts& rare = Seldom();
    if (!rare.valueParts)
        rare.valueParts = std::make_unique<KivValueRareParts>();
    return *rare.valueParts;
}

KivValueKeptApart& KivValue::Apart() {
    KivValueRareParts& rare = ValueRare();
    if (!rare.keptApart)
        rare.keptApart = std::make_unique<KivValueKeptApart>();
    return *rare.keptApart;
}

const ADimensions* KivValue::GetDeclaredShape() const {
    if (m_declaredShapeNumber == kKeptApart)
        return PeekValueRare()->keptApart->declaredShape;
    return DeclaredShapes::Get().Shape(m_declaredShapeNumber);
}

void KivValue::SetDeclaredShape(const ADimensions* shape) {
    const std::size_t number = DeclaredShapes::NumberOf(shape);
    if (number == DeclaredShapes::kCapacity)
        Apart().declaredShape = shape;
    m_declaredShapeNumber = static_cast<std::uint8_t>(number);
}

KivValue* KivValue::GetComputedSource() const {
    if (!m_hasComputedSource)
        return nullptr;
    if (m_computedSourceIndex == kKeptApart)
        return PeekValueRare()->keptApart->computedSource;
    return static_cast<KivValue*>(Dependencies()[m_computedSourceIndex]);
}

const std::vector<KivObject*>& KivValue::GetReferencedObjects() const {
    static const std::vector<KivObject*> none;
    const KivValueRareParts* rare = PeekValueRare();
    return rare != nullptr ? rare->referencedObjects : none;
}

void KivValue::RememberInitialData() {
    std::unique_ptr<AData> copy = NewDataCopy();
    if (copy != nullptr || PeekValueRare() != nullptr)
        ValueRare().initialData = std::move(copy);
}

std::unique_ptr<AData> KivValue::NewDataCopy() const {
    const AData* data = GetData();
    if (data == nullptr)
        return nullptr;
    std::unique_ptr<AData> copy = data->NewEmpty();
    copy->Assign(*data);
    return copy;
}

// Every value's constructor sets the value flag, so an object without it is no value and is
// answered without the run-time type search, which walks the whole chain of base classes.
namespace {

// True when the object's stamped class is a value class: the class table makes every class's
// registered parent a C++ base of it, so such an object is a KivValue without a search of its
// C++ type's bases (which the deep value classes make long).
bool IsStampedAsValue(const KivObject& object) {
    static const KivRuntimeClass* const valueClass = KivValue::GetRuntimeClass();
    const KivRuntimeClass* stamped = object.GetStampedRuntimeClass();
    return stamped != nullptr && stamped->IsDerivedFrom(valueClass);
}

} // namespace

KivValue* KivValue::DynamicCast(KivObject* object) {
    if (object == nullptr || !object->IsValue())
        return nullptr;
    if (IsStampedAsValue(*object))
        return static_cast<KivValue*>(object);
    return dynamic_cast<KivValue*>(object);
}

const KivValue* KivValue::DynamicCast(const KivObject* object) {
    if (object == nullptr || !object->IsValue())
        return nullptr;
    if (IsStampedAsValue(*object))
        return static_cast<const KivValue*>(object);
    return dynamic_cast<const KivValue*>(object);
}

void KivValue::SetFloatElement(double number, int i) {
    if (double* elements = GetData() != nullptr ? GetData()->DoubleElements() : nullptr)
        elements[i] = number;
}

void KivValue::SetStringValue(const ACollectedStr& text) {
    AData* data = GetData();
    if (data == nullptr || data->GetElementType() != ADataString)
        return;
    const std::int32_t scalar[] = {ADimensions::EndMarker};
    data->SetDimensions(scalar);
    data->StringElements()[0] = text;
}

namespace {

// The values a walk over dependencies entered: the first few in a list kept inside, searched in
// turn, the rest in a hash set, so that the short walks of most values take no memory.
// The explicit stack of a walk along dependencies. Its first frames lie in the walk's own room:
// a walk is started for most values of a load, and most of them reach only a few values.
template <typename Frame, std::size_t Inside = 16> class DependencyPath {
public:
    explicit DependencyPath(Frame first) {
        frames.reserve(Inside);
        frames.push_back(first);
    }
    DependencyPath(const DependencyPath&) = delete;
    DependencyPath& operator=(const DependencyPath&) = delete;

private:
    alignas(Frame) std::byte m_room[Inside * sizeof(Frame)];
    std::pmr::monotonic_buffer_resource m_resource{m_room, sizeof(m_room)};

public:
    std::pmr::vector<Frame> frames{&m_resource};
};

class EnteredValues {
public:
    explicit EnteredValues(const KivValue* first) { Insert(first); }
    // Adds the value; false when it was entered before.
    bool Insert(const KivValue* value) {
        if (std::find(m_first.begin(), m_first.begin() + static_cast<std::ptrdiff_t>(m_count), value) !=
            m_first.begin() + static_cast<std::ptrdiff_t>(m_count))
            return false;
        if (m_count < m_first.size()) {
            m_first[m_count++] = value;
            return true;
        }
        return m_rest.insert(value).second;
    }

private:
    std::array<const KivValue*, 16> m_first{};
    std::size_t m_count = 0;
    std::unordered_set<const KivValue*> m_rest;
};

// Depth first with an explicit stack from `first`: `take` gets each value below it for which
// `waiting` holds, each once, after the values it depends on (`count` and `dependency` read a
// value's dependencies). Apart from the look that comes before it, so that the many values
// without a dependency waiting do not set up its room.
template <typename Count, typename Dependency, typename Waiting, typename Take>
[[gnu::noinline]] void TakeWaitingBelow(KivValue* first, const Count& count, const Dependency& dependency,
                                        const Waiting& waiting, const Take& take) {
    EnteredValues entered(first);
    DependencyPath<std::pair<KivValue*, std::size_t>> walk({first, 0});
    std::pmr::vector<std::pair<KivValue*, std::size_t>>& path = walk.frames;
    while (!path.empty()) {
        KivValue* value = path.back().first;
        const std::size_t i = path.back().second++;
        if (i < count(value)) {
            KivValue* next = dependency(value, i);
            if (waiting(next) && entered.Insert(next))
                path.emplace_back(next, 0);
            continue;
        }
        path.pop_back();
        if (value != first)
            take(value);
    }
}

} // namespace

// --- Dependencies ----------------------------------------------------------------------------

void KivValue::AddDependency(KivObject* object) {
    if (std::find(Dependencies().begin(), Dependencies().end(), object) != Dependencies().end())
        return;
    KivValue* value = DynamicCast(object);
    if (!m_mixedDependencies && object != nullptr && value == nullptr) {
        // The first dependency that is no value: from now on the values are listed apart.
        std::vector<KivValue*>& values = ValueRare().dependencyValues;
        values.reserve(Dependencies().size() + 1);
        for (KivObject* dependency : Dependencies())
            values.push_back(static_cast<KivValue*>(dependency));
        m_mixedDependencies = true;
    }
    Dependencies().push_back(object);
    if (m_mixedDependencies)
        PeekValueRare()->dependencyValues.push_back(value);
    CountDefinitionChange();
}

void KivValue::AddValueDependency(KivValue* value) {
    // AddDependency for an object known to be a value (or null): no type test, and the
    // dependencies never turn mixed here.
    const auto found = std::find(Dependencies().begin(), Dependencies().end(), value);
    const auto place = static_cast<std::size_t>(found - Dependencies().begin());
    if (found == Dependencies().end())
        AppendValueDependency(value);
    NoteComputedSource(value, place);
}

void KivValue::AddValueDependencies(const std::vector<KivValue*>& values) {
    // A few are searched for as one would be.
    constexpr std::size_t kSearched = 16;
    if (values.size() <= kSearched) {
        for (KivValue* value : values)
            AddValueDependency(value);
        return;
    }
    // The place of each dependency, the first where one is listed twice; the null one (never a
    // key) is searched for.
    AFlatPointerMap<KivObject, std::size_t> places(Dependencies().size() + values.size());
    const KivDependencyList& listed = Dependencies();
    for (std::size_t i = 0; i < listed.size(); ++i)
        places.TryEmplace(listed[i], i);
    for (KivValue* value : values) {
        if (value == nullptr) {
            AddValueDependency(value);
            continue;
        }
        const auto [held, added] = places.TryEmplace(value, Dependencies().size());
        const std::size_t place = *held;
        if (added)
            AppendValueDependency(value);
        NoteComputedSource(value, place);
    }
}

void KivValue::AppendValueDependency(KivValue* value) {
    Dependencies().push_back(value);
    if (m_mixedDependencies)
        PeekValueRare()->dependencyValues.push_back(value);
    CountDefinitionChange();
}

void KivValue::NoteComputedSource(KivValue* value, std::size_t place) {
    if (value == nullptr || !value->HasEvaluationFunction())
        return;
    // The computed source is the dependency at `place`; one beyond the numbers a byte holds is
    // kept apart.
    m_hasComputedSource = 1;
    if (place < kKeptApart) {
        m_computedSourceIndex = static_cast<std::uint8_t>(place);
    } else {
        Apart().computedSource = value;
        m_computedSourceIndex = kKeptApart;
    }
}

void KivValue::AddRefDependency(KivObject* object) {
    const std::vector<KivObject*>& referenced = GetReferencedObjects();
    if (std::find(Dependencies().begin(), Dependencies().end(), object) != Dependencies().end() ||
        std::find(referenced.begin(), referenced.end(), object) != referenced.end())
        return;
    ValueRare().referencedObjects.push_back(object);
}

bool KivValue::FindDependencyCycle(const KivValue* value, std::vector<const KivValue*>& path) {
    // Depth first with an explicit stack; each value is entered once.
    path.clear();
    if (value == nullptr)
        return false;
    std::unordered_set<const KivValue*> visited{value};
    std::vector<std::size_t> next{0};
    path.push_back(value);
    while (!path.empty()) {
        const KivValue* current = path.back();
        std::size_t& i = next.back();
        if (i >= current->Dependencies().size()) {
            path.pop_back();
            next.pop_back();
            continue;
        }
        const KivValue* dependency = current->DependencyValue(i++);
        if (dependency == nullptr)
            continue;
        if (dependency == value)
            return true;
        if (!visited.insert(dependency).second)
            continue;
        path.push_back(dependency);
        next.push_back(0);
    }
    return false;
}

// --- Moments and evaluation ------------------------------------------------------------------

EvalMoment KivValue::GetEvaluationMoment(KivMomentDecision& decision) {
    if (m_computedMoment != EvalMoment::NotDefined)
        return m_computedMoment;
    if (m_computingMoment) // the moment of the value depends on the value itself
        RaiseCircularDependency(this);
    m_computingMoment = true;
    try {
        ComputeEvaluationMoment(decision);
    } catch (...) {
        m_computingMoment = false;
        m_computedMoment = EvalMoment::NotDefined;
        throw;
    }
    m_computingMoment = false;
    return m_computedMoment;
}

EvalMoment KivValue::ComputeEvaluationMoment(KivMomentDecision& decision) {
    EvalMoment computed;
    if (AExpression3Gen* expression = GetDefiningExpression()) {
        computed = expression->GetEvalMoment(decision);
    } else {
        computed = GetMemberSpec().GetEvalMoment();
        decision = {this, KivMomentDecision::Constant};
    }
    for (std::size_t i = 0; i < Dependencies().size(); ++i) {
        KivValue* dependency = DependencyValue(i);
        if (dependency == nullptr)
            continue;
        KivMomentDecision fresh;
        const EvalMoment moment = dependency->GetEvaluationMoment(fresh);
        if (IsLater(moment, computed)) {
            computed = moment;
            decision = fresh.object != nullptr
                           ? fresh
                           : KivMomentDecision{dependency, KivMomentDecision::ReferencedObject};
        }
        if (dependency->m_effectiveMoment != EvalMoment::NotDefined)
            computed = Later(computed, dependency->m_effectiveMoment);
    }
    EvalMoment effective = computed;
    for (const KivObject* referenced : GetReferencedObjects())
        if (referenced != nullptr)
            effective = Later(effective, referenced->GetMemberSpec().GetEvalMoment());
    m_computedMoment = computed;
    m_effectiveMoment = effective;
    return computed;
}

EvalMoment KivValue::GetEvaluationMoment() {
    KivMomentDecision decision;
    return GetEvaluationMoment(decision);
}

void KivValue::SettleDependencyMoments() {
    const auto waiting = [](const KivValue* value) {
        return value != nullptr && value->m_computedMoment == EvalMoment::NotDefined &&
               !value->m_computingMoment;
    };
    if (!AnyDependencyValue(waiting))
        return;
    // Each value is settled after the values it depends on.
    TakeWaitingBelow(
        this, [](const KivValue* value) { return value->Dependencies().size(); },
        [](const KivValue* value, std::size_t i) { return value->DependencyValue(i); }, waiting,
        [](KivValue* value) { value->UpdateValidEvaluationMoment(); });
}

void KivValue::EvaluateDependenciesFirst(EvalMoment moment) {
    const auto waiting = [moment](const KivValue* value) {
        return value != nullptr && value->m_evaluated == 0 && !value->m_evaluating && !value->WasSet() &&
               !(value->m_computedMoment != EvalMoment::NotDefined &&
                 IsLater(value->m_computedMoment, moment));
    };
    if (!AnyDependencyValue(waiting))
        return;
    // Each value is evaluated after the values it depends on.
    TakeWaitingBelow(
        this, [](const KivValue* value) { return value->Dependencies().size(); },
        [](const KivValue* value, std::size_t i) { return value->DependencyValue(i); }, waiting,
        [moment](KivValue* value) { value->Evaluate(moment, true); });
}

void KivValue::UpdateValidEvaluationMoment() {
    // A value's moment is computed from those of its dependencies, which are settled first and
    // without nesting: a chain of any length then costs one level of calls.
    SettleDependencyMoments();
    KivMomentDecision decision;
    const EvalMoment computed = GetEvaluationMoment(decision);
    MemberSpec& spec = GetMemberSpec();
    if (spec.GetEvalMoment() == EvalMoment::NotDefinedDemand) {
        EvalMoment declared = computed;
        for (std::size_t i = 0; i < Dependencies().size(); ++i)
            if (const KivValue* dependency = DependencyValue(i);
                dependency != nullptr && dependency->m_effectiveMoment != EvalMoment::NotDefined)
                declared = Later(declared, dependency->m_effectiveMoment);
        spec.SetEvalMoment(declared);
    }
    const AExpression3Gen* expression = GetDefiningExpression();
    if (expression != nullptr && IsLater(expression->GetFunctionMoment(), spec.GetEvalMoment()))
        spec.SetEvalMoment(expression->GetFunctionMoment());
    const bool decided = decision.reason >= KivMomentDecision::Constant &&
                         decision.reason <= KivMomentDecision::ReferencedObject;
    if (IsLater(computed, spec.GetEvalMoment()) && decided) {
        AError_ArgumentNotEvaluatedYet(GetDefiningToken(), static_cast<int>(spec.GetEvalMoment()),
                                       decision.object, static_cast<int>(computed))
            .Report(__FILE__, __LINE__);
    }
}

void KivValue::Evaluate(EvalMoment moment, bool once) {
    if (m_evaluating)
        RaiseCircularDependency(this);
    // A value with nothing to do at the moment is only looked at: evaluated once already, set, or
    // with its moment known and still to come and nothing to run before it (the passes of a load
    // look at most values at several moments). It is never under way for that.
    if ((once && m_evaluated != 0) || WasSet())
        return;
    if (m_computedMoment != EvalMoment::NotDefined && IsLater(m_computedMoment, moment) &&
        (once || GetDefiningExpression() == nullptr))
        return;
    SetEvaluating(true);
    try {
        const EvalMoment computed = GetEvaluationMoment();
        const bool due = !IsLater(computed, moment);
        if (due) {
            if (once)
                EvaluateDependenciesFirst(moment);
            // A dependency evaluated already, not under way and of a class whose Evaluate then
            // does nothing is passed over without the call, which would only mark it as under way
            // and back.
            for (std::size_t i = 0; i < Dependencies().size(); ++i)
                if (KivValue* dependency = DependencyValue(i);
                    dependency != nullptr &&
                    !(once && dependency->m_evaluated != 0 && !dependency->m_evaluating &&
                      dependency->IsDoneOnceEvaluated()))
                    dependency->Evaluate(moment, once);
        }
        if (AExpression3Gen* expression = GetDefiningExpression()) {
            if (due) {
                expression->Evaluate(moment, once, false);
                m_evaluated = 1;
            } else if (!once) {
                expression->Evaluate(moment, false, false);
            }
        } else if (m_computation.HasFunction()) {
            if (due) {
                m_computation.InvokeFunction(GetOwner());
                m_evaluated = 1;
            }
        } else if (due) {
            m_evaluated = 1;
        }
    } catch (...) {
        // The value stays under way.
        CountMarkChange();
        throw;
    }
    SetEvaluating(false);
}

void KivValue::RunStepFunction() {
    // A value with nothing of its own to compute is only marked, as Evaluate marks it.
    if (!m_computation.HasFunction()) {
        m_evaluated = 1;
        return;
    }
    // Under way while the function runs, so that a value it reaches again is a circular
    // dependency; the count of values under way is left alone unless the function raises, which
    // leaves the value under way as Evaluate would.
    m_evaluating = true;
    try {
        m_computation.InvokeFunction(GetOwner());
    } catch (...) {
        m_evaluating = false;
        SetEvaluating(true);
        CountMarkChange();
        throw;
    }
    m_evaluating = false;
    m_evaluated = 1;
}

void KivValue::EvaluateAsPreprocessorVariable() {
    // A walk that found the value waiting for its moment before must look at it again.
    if (m_computedMoment != EvalMoment::NotDefined && m_computedMoment != EvalMoment::PreprocVar)
        CountEvaluationReset();
    m_computedMoment = EvalMoment::PreprocVar;
    m_effectiveMoment = EvalMoment::PreprocVar;
    GetMemberSpec().SetEvalMoment(EvalMoment::PreprocVar);
    // The record: up through the owners to the nearest one that has a record, then down again by
    // the names of the objects passed.
    std::vector<const KivObject*> below;
    const KivObject* holder = this;
    while (holder != nullptr && holder->GetDeclarationScope() == nullptr) {
        below.push_back(holder);
        holder = holder->GetOwner();
    }
    ANameScopeRecord* record = holder != nullptr ? holder->GetDeclarationScope() : nullptr;
    for (auto it = below.rbegin(); record != nullptr && it != below.rend(); ++it)
        record = record->FindChildRecord((*it)->GetName());
    if (record == nullptr) {
        if (GetMemberSpec().GetInitDemand() == InitDemand::Obligatory)
            AErrorInObject_DefineDemandUnsatisfied(this).Report(__FILE__, __LINE__);
        return;
    }
    AExpression3Gen* initialiser = record->GetInitialiser();
    const ANameScope* body = record->GetDefiningScope();
    if (GetMemberSpec().GetInitDemand() == InitDemand::Denied && (initialiser != nullptr || body != nullptr))
        AError_InitDenied(initialiser != nullptr ? initialiser->GetToken() : body->GetNameToken())
            .Report(__FILE__, __LINE__);
    record->SetObject(this);
    AttachScope(record, nullptr, 0);
    if (initialiser != nullptr) {
        // A failed expression leaves the default data; the failure is logged.
        std::unique_ptr<AData> kept = NewDataCopy();
        try {
            initialiser->EvaluateImmediate();
        } catch (const AUsrIO::AStdUsrMsg& failure) {
            AUsrIO::AUsrMsg::WriteToLog(failure);
            if (kept != nullptr)
                GetData()->Assign(*kept);
            AError_ExpressionErrorForPreProcVar(initialiser->GetToken()).Report(__FILE__, __LINE__);
        }
    } else if (body != nullptr) {
        AError_ExpressionErrorForPreProcVar(body->GetNameToken()).Report(__FILE__, __LINE__);
    }
}

// --- Set Value and Reset Value ---------------------------------------------------------------

int KivValue::SetValue(const AData* data, bool throwOnFailure, bool checkAllowed) {
    const int failureKind = throwOnFailure ? AUsrIO::FatalError : AUsrIO::Error;
    if (checkAllowed && !SetValueAllowed()) {
        ReportObjectError(this, failureKind, kSetValueRefused);
        return -9;
    }
    // Data that does not fit is refused before anything changes, so a failed Set Value leaves
    // the value neither changed nor marked as set.
    if (GetData() == nullptr || (data != nullptr && !CanAssign(*data))) {
        ReportObjectError(this, failureKind, kSetValueFailed);
        return -1;
    }
    if (SetValueBreaksDependency())
        ReportObjectError(this, AUsrIO::ImportantWarning, kSetValueBreaks);
    try {
        if (!WasSet()) {
            ValueRare().savedData = NewDataCopy();
            m_wasSet = 1;
            CountSetChange();
        }
        if (data != nullptr)
            AssignData(*data);
    } catch (const ADataInitializationError&) {
        ReportObjectError(this, failureKind, kSetValueFailed);
        return -1;
    } catch (const std::exception&) {
        ReportObjectError(this, failureKind, kSetValueFailed);
        return -1;
    }
    return 0;
}

void KivValue::ResetValue() {
    if (!WasSet())
        return;
    KivValueRareParts* rare = PeekValueRare();
    GetData()->Assign(*rare->savedData);
    rare->savedData.reset();
    m_wasSet = 0;
    CountSetChange();
}

void KivValue::SetValueFromExpression(AExpression3Gen& expression) {
    SetValue(nullptr, true);
    expression.Link(false);
    expression.Evaluate(EvalMoment::Const, true, false);
}

void KivValue::RunSetValueOperation(const AData* given, const KivSetValueDialog& dialog) {
    if (given != nullptr) {
        SetValue(given, true);
        return;
    }
    ModelTextOptions options;
    options.value = 1;
    options.numberStyle = dialog.numberStyle;
    const std::string defaultAnswer = GetDefinitionText(options);
    const std::string prompt = std::string(GetName().GetView()) + " =";
    std::string error;
    std::string answer;
    for (;;) {
        std::unique_ptr<AData> copy = NewDataCopy();
        if (copy == nullptr)
            return;
        if (answer.empty())
            answer = defaultAnswer;
        if (!dialog.inputBox("Edit Value", "", prompt, error, answer))
            return;
        try {
            if (dialog.parse(answer, *this, *copy) == -1) {
                dialog.messageBox(kSetValueNotAllowed);
                return;
            }
            if (SetValue(copy.get(), false) != 0)
                dialog.messageBox(kSettingValueNotAllowed);
            return;
        } catch (const AUsrIO::AUsrMsg& message) {
            std::ostringstream text;
            message.Render(text, ATex::Plain, 0);
            error = text.str();
        } catch (const std::exception&) {
            dialog.messageBox(kSetValueNotAllowed);
            return;
        }
        answer.clear(); // the next attempt offers the default answer again
    }
}

void KivValue::RunResetValueOperation() {
    ResetValue();
    LogStream(LogTargets::Kivlang.AtLevel(LogInfo))
        << GetCompleteName(this)
        << (SetValueBreaksDependency() ? " :  Resetting value and symbolic dependency."
                                       : " :  Resetting value.")
        << '\n';
}

// --- Texts -----------------------------------------------------------------------------------

void KivValue::WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const {
    const ModelTextOptions defaults;
    const ModelTextOptions& o = options != nullptr ? *options : defaults;
    bool written = false;
    if (o.value != 0) {
        if (const AData* data = GetData()) {
            std::string text;
            int counter = 0;
            data->WriteValueText(text, indent, 0, counter, o.numberStyle, true);
            out << text;
            written = !text.empty();
        }
    }
    if (o.expression != 0) {
        if (written)
            out << ";  = ";
        if (const AExpression3Gen* expression = GetDefiningExpression())
            expression->Print(out);
        else if (!m_computation.HasFunction() && !m_hasComputedSource)
            out << "NoExpression ";
        else
            out << "UpdateFunction ";
        written = true;
    }
    if (o.dependencies != 0) {
        if (written)
            out << ";  = ";
        if (Dependencies().empty()) {
            out << "const";
        } else {
            out << "f ( ";
            for (std::size_t i = 0; i < Dependencies().size(); ++i)
                out << (i > 0 ? " , " : "") << GetCompleteName(Dependencies()[i]);
            out << " )";
        }
    }
}

std::string KivValue::GetDefinitionText(const ModelTextOptions& options, int indent) const {
    std::ostringstream out;
    WriteDefinition(out, indent, &options);
    return out.str();
}

void KivValue::WriteXmlDumpValue(std::ostream& out, int indent) const {
    WriteIndent(out, indent + 1);
    out << "<Val>"
        << "NOT GIVEN YET!"
        << "</Val>\n";
}

void KivValue::WriteElementSubscript(std::string& text, int i) const {
    const AData* data = GetData();
    if (data == nullptr)
        return;
    ADataSubscriptText subscripts(*data);
    text += subscripts.Text(i);
}

void AppendSubscripts(std::string& text, const std::int32_t* subscripts, int n) {
    for (int i = 0; i < n; ++i)
        text += "[" + std::to_string(subscripts[i]) + "]";
}

// --- Output links ------------------------------------------------------------------------------

void KivValue::SetOutputLink(KivObject* output, KivObject* companion) {
    if (OutputLink* link = PeekLoneOutputLink(); link != nullptr && link->output == output) {
        link->companion = companion;
        return;
    }
    if (KeepLoneOutputLink(output, companion))
        return;
    std::vector<std::pair<KivObject*, KivObject*>>& links = Seldom().outputLinks;
    for (auto& [linked, linkedCompanion] : links) {
        if (linked == output) {
            linkedCompanion = companion;
            return;
        }
    }
    links.emplace_back(output, companion);
}

KivObject* KivValue::GetOutputLink(KivObject* output) const {
    if (const OutputLink* link = PeekLoneOutputLink())
        return link->output == output ? link->companion : nullptr;
    if (PeekLoneOutputMark() != nullptr)
        return nullptr;
    if (const SeldomParts* seldom = PeekSeldom())
        for (const auto& [linked, companion] : seldom->outputLinks)
            if (linked == output)
                return companion;
    return nullptr;
}

bool KivValue::HasOutputLink(KivObject* output) const {
    if (const OutputLink* link = PeekLoneOutputLink())
        return link->output == output;
    if (const KivObject* marked = PeekLoneOutputMark())
        return marked == output;
    const SeldomParts* seldom = PeekSeldom();
    return seldom != nullptr && std::any_of(seldom->outputLinks.begin(), seldom->outputLinks.end(),
                                            [output](const auto& link) { return link.first == output; });
}

bool KivValue::HasOutputLinks() const {
    if (const OutputLink* link = PeekLoneOutputLink())
        return link->companion != nullptr;
    if (PeekLoneOutputMark() != nullptr)
        return false;
    const SeldomParts* seldom = PeekSeldom();
    return seldom != nullptr && std::any_of(seldom->outputLinks.begin(), seldom->outputLinks.end(),
                                            [](const auto& link) { return link.second != nullptr; });
}

// --- Operations of every object --------------------------------------------------------------

void KivValue::ForgetDeclarationScope() {
    if (const KivValueRareParts* rare = PeekValueRare();
        rare != nullptr && rare->initialData != nullptr && GetData() != nullptr)
        GetData()->Assign(*rare->initialData);
    if (RareParts* rare = PeekRare())
        rare->expression = nullptr;
    m_circularMark = 0;
    // The computed source stays what it was, though no longer among the dependencies.
    if (m_hasComputedSource && m_computedSourceIndex != kKeptApart) {
        KivValue* source = GetComputedSource();
        Apart().computedSource = source;
        m_computedSourceIndex = kKeptApart;
    }
    Dependencies().clear();
    CountDefinitionChange();
    if (m_mixedDependencies)
        PeekValueRare()->dependencyValues.clear();
    m_mixedDependencies = false;
    KivRealObject::ForgetDeclarationScope();
    SetEvaluating(false);
    m_evaluated = 0;
    CountEvaluationReset();
}

bool KivValue::SetValueBreaksDependency() const {
    return GetDefiningExpression() != nullptr && !Dependencies().empty() &&
           !IsLater(EvalMoment::DesignVar, m_computedMoment) && !WasSet();
}

bool KivValue::SetValueAllowed() const {
    if (GetMemberSpec().GetInitDemand() == InitDemand::Denied)
        return false;
    return IsLater(GetMemberSpec().GetEvalMoment(), EvalMoment::ConfigVar) ||
           IsLater(m_effectiveMoment, EvalMoment::ConfigVar);
}

const AToken* KivValue::GetDefiningToken() const {
    const AExpression3Gen* expression = GetDefiningExpression();
    return expression != nullptr ? expression->GetToken() : nullptr;
}

void KivValue::CheckDemandTable() {
    // The row: the demand, or "declared by the text" for a value the model declares with a class.
    const ANameScopeRecord* record = GetDeclarationScope();
    int row = static_cast<int>(GetMemberSpec().GetInitDemand());
    if (record != nullptr && record->GetDeclaringScope() != nullptr)
        row = 3;
    // A member of an object that the model declares with a class is initialised in that
    // declaration: elsewhere an optional member counts as denied, and an obligatory one is missing.
    // A denied member stays denied: the declaration's initialisers are not looked through for it.
    const KivObject* owner = GetOwner();
    ANameScopeRecord* ownerRecord = owner != nullptr ? owner->GetDeclarationScope() : nullptr;
    const ANameScope* ownerDeclaration = ownerRecord != nullptr ? ownerRecord->GetDeclaringScope() : nullptr;
    if (row < 3 && ownerDeclaration != nullptr && !ownerRecord->HasVarScope() &&
        row != static_cast<int>(InitDemand::Denied) && !ownerDeclaration->InitialisesMember(record)) {
        if (row == static_cast<int>(InitDemand::Optional))
            row = static_cast<int>(InitDemand::Denied);
        else if (row == static_cast<int>(InitDemand::Obligatory)) {
            AErrorInObject_DefineDemandUnsatisfied(this).Report(__FILE__, __LINE__);
            return;
        }
    }
    // The column: how the model text initialises the value.
    const ANameScope* assigning = record != nullptr ? record->GetAssigningScope() : nullptr;
    int column = 0;
    if (assigning == nullptr) {
        column = GetAssignmentState() == 4 ? 2 : 0;
    } else {
        column = assigning->GetInitialiser() != nullptr ? 2 : assigning->HasDefaultMark() ? 3 : 1;
        if (assigning->HasVarMark())
            column += 3;
    }
    const auto verdict = kDemandTable[row][column];
    if (verdict == Ok)
        return;
    // The places of the messages.
    const AToken* at = assigning != nullptr && assigning->GetInitialiser() != nullptr
                           ? assigning->GetInitialiser()->GetToken()
                       : assigning != nullptr ? assigning->GetNameToken()
                                              : GetDefiningToken();
    const AToken* member = assigning != nullptr ? assigning->GetNameToken() : nullptr;
    const ANameScope* instance = assigning != nullptr ? assigning->GetTemplateInstance() : nullptr;
    const AToken* assignment = instance != nullptr ? instance->GetNameToken() : at;
    switch (verdict) {
    case Ok:
        return;
    case DemandUnsatisfied:
        AErrorInObject_DefineDemandUnsatisfied(this).Report(__FILE__, __LINE__);
        return;
    case InitDenied:
        AError_InitDenied(at).Report(__FILE__, __LINE__);
        return;
    case DefaultForObligatory:
        AError_DefaultIsNotAllovedForObligatoryInit(assignment, member).Report(__FILE__, __LINE__);
        return;
    case NotInitialized:
        AError_SetToObligatoryAndNotInitialized(assignment, member).Report(__FILE__, __LINE__);
        return;
    }
}

void KivValue::CheckInitDemand() {
    // In the order of a depth-first walk, with an explicit stack: long chains of values do not
    // deepen the call stack. The value itself is taken before the stack, which stays empty (and
    // takes no memory) for a value without dependencies to look up, as most are.
    std::vector<KivValue*> pending;
    KivValue* value = this;
    for (;;) {
        value->CheckDemandTable();
        if (value->m_dependenciesLookedUp == 0) {
            value->m_dependenciesLookedUp = 1;
            if (value->GetDefiningExpression() != nullptr) {
                const std::size_t first = pending.size();
                for (KivObject* dependency : value->Dependencies()) {
                    if (dependency == nullptr)
                        continue;
                    if (KivValue* dependencyValue = KivValue::DynamicCast(dependency))
                        pending.push_back(dependencyValue);
                    else
                        dependency->CheckInitDemand();
                }
                std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
            }
        }
        if (pending.empty())
            return;
        value = pending.back();
        pending.pop_back();
    }
}

void KivValue::CollectDependencies() {
    m_circularMark = 0;
    if (AExpression3Gen* expression = GetDefiningExpression())
        expression->AddDependencies(*this);
}

void KivValue::CheckCircularDependency() {
    // Marks: 1 on the current path, 2 finished, anything else not visited in this check. The
    // walk keeps its own stack, so long chains of values do not deepen the call stack.
    if (m_circularMark == 2)
        return;
    if (m_circularMark == 1)
        RaiseCircularDependency(this);
    // A value whose dependencies are all finished (or that has none) is finished without a stack.
    if (!AnyDependencyValue([](const KivValue* dependency) {
            return dependency != nullptr && dependency->m_circularMark != 2;
        })) {
        m_circularMark = 2;
        return;
    }
    struct Frame {
        KivValue* value;
        std::size_t next;
    };
    DependencyPath<Frame> walk({this, 0});
    std::pmr::vector<Frame>& stack = walk.frames;
    m_circularMark = 1;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.value->Dependencies().size()) {
            top.value->m_circularMark = 2;
            stack.pop_back();
            continue;
        }
        KivValue* dependency = top.value->DependencyValue(top.next++);
        if (dependency == nullptr || dependency->m_circularMark == 2)
            continue;
        if (dependency->m_circularMark == 1)
            RaiseCircularDependency(dependency);
        dependency->m_circularMark = 1;
        stack.push_back({dependency, 0});
    }
}

void KivValue::CheckCircularChain(KivDependencyChain* chain, bool countVisit, bool pass) {
    // Only the first counted visit goes on.
    if (countVisit) {
        if (m_chainVisited)
            return;
        m_chainVisited = 1;
    }
    if (chain != nullptr && chain->Contains(this))
        RaiseCircularDependency(this);
    AExpression3Gen* expression = GetDefiningExpression();
    if (expression == nullptr)
        return;
    KivDependencyChain link{this, chain};
    expression->CheckCircular(&link, countVisit, pass);
}

void KivValue::Update() {
    if (const KivValueRareParts* rare = PeekValueRare(); rare != nullptr && rare->updateFunction != nullptr)
        rare->updateFunction->Invoke();
}

void KivValue::DoLoad_LinkIds(int flag) {
    // A value that the model text names takes the expression of the statement that initialises
    // it; a value without a record keeps the expression it was given.
    if (const ANameScopeRecord* record = GetDeclarationScope()) {
        Rare().expression = record->GetInitialiser();
        CountDefinitionChange();
    }
    if (AExpression3Gen* expression = GetDefiningExpression())
        expression->Link(flag != 0);
}
