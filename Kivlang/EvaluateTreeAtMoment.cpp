#include "Kivlang/EvaluateTreeAtMoment.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Logs where the failed value is defined; the caller raises the message itself on.
void LogErrorInExpression(const KivValue& value) {
    if (const AToken* token = value.GetDefiningToken())
        AUsrIO::AUsrMsg::WriteToLog(AError_ErrorInExpression(token));
}

void EvaluateValue(KivValue& value, EvalMoment moment, bool once) {
    try {
        value.Evaluate(moment, once);
    } catch (const AUsrIO::AStdUsrMsg&) {
        LogErrorInExpression(value);
        throw;
    }
}

// The unit of the distances between objects that a walk keeps: every object starts on a word.
constexpr std::uintptr_t kObjectWord = 8;
static_assert(alignof(KivObject) >= kObjectWord, "objects lie on whole words");

// A distance in words as a number without sign: small distances either way take small numbers.
std::uint64_t ZigZag(std::int64_t distance) {
    return (static_cast<std::uint64_t>(distance) << 1) ^ static_cast<std::uint64_t>(distance >> 63);
}

std::int64_t UnZigZag(std::uint64_t number) {
    return static_cast<std::int64_t>((number >> 1) ^ (~(number & 1) + 1));
}

std::uintptr_t WordOf(const KivObject* object) {
    return reinterpret_cast<std::uintptr_t>(object) / kObjectWord;
}

// How many entries ahead the walk over the values left unevaluated asks for a value.
constexpr std::size_t kValuesFetchedAhead = 8;

bool IsLater(EvalMoment a, EvalMoment b) {
    return static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
}

// True when Evaluate(moment, true) would do nothing but look at `value`: a value of a class whose
// Evaluate is KivValue's (as IsDoneOnceEvaluated says), not under way, whose moment is known and
// comes after `moment`. Most values wait through several moments of a load.
bool IsNotDueYet(const KivValue& value, EvalMoment moment) {
    const EvalMoment computed = value.GetComputedMoment();
    return computed != EvalMoment::NotDefined && IsLater(computed, moment) && !value.IsEvaluating() &&
           value.IsDoneOnceEvaluated();
}

// The walk over what is on the stack, last first: a value is evaluated, a folder's members go
// on the stack so that the first is taken next. With `asLoad` (and `once`) the walk is a load's:
// a long walk stops when Kivano closes, and a value whose moment has not come, or that was
// evaluated already, is passed over without a call of its Evaluate, which would do nothing.
void WalkStack(std::vector<KivObject*>& stack, EvalMoment moment, bool once, bool asLoad = false) {
    std::size_t evaluated = 0;
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        if (object->IsValue()) {
            auto* value = static_cast<KivValue*>(object);
            if (asLoad) {
                if ((++evaluated & 0xFFF) == 0)
                    IKivano::I2KivanoApp::StopPoint();
                if (once &&
                    (IsNotDueYet(*value, moment) || (value->IsEvaluated() && value->IsDoneOnceEvaluated())))
                    continue;
            }
            EvaluateValue(*value, moment, once);
        } else if (object->IsFolder()) {
            const KivMemberList& members = static_cast<KivFolder*>(object)->GetMembersMade();
            stack.insert(stack.end(), members.rbegin(), members.rend());
        }
    }
}

} // namespace

void EvaluateTreeAtMoment(KivObject* root, EvalMoment moment, bool once) {
    if (root == nullptr)
        return;
    // An explicit stack: deep model trees do not grow the call stack. The thread keeps one for
    // the walks it starts one after another (a late member is caught up through every moment, a
    // walk each); a walk started from within a value's evaluation takes a stack of its own.
    thread_local std::vector<KivObject*> kept;
    thread_local bool keptInUse = false;
    if (keptInUse) {
        std::vector<KivObject*> stack{root};
        WalkStack(stack, moment, once);
        return;
    }
    struct Release {
        ~Release() {
            kept.clear();
            keptInUse = false;
        }
    } release;
    keptInUse = true;
    kept.push_back(root);
    WalkStack(kept, moment, once);
}

void EvaluateValueAtMoment(KivValue& value, EvalMoment moment, bool once) {
    // A folder that makes members late takes each value through every moment that went by it:
    // where Evaluate would only look at the value (its moment still to come, or evaluated already)
    // the call is left out, as the load's walk leaves it out.
    if (once && IsPassedOverOnceAt(value, moment))
        return;
    EvaluateValue(value, moment, once);
}

// The list is filled and read once for every object of the tree: its operations stand before the
// walk, so that the walk does them in place.
inline void MomentEvaluationWalk::ObjectList::PushBack(KivObject* object) {
    if ((m_count & ((std::size_t{1} << kMarkBits) - 1)) == 0)
        m_marks.push_back({m_lastWord, m_bytes.size()});
    const std::uintptr_t word = WordOf(object);
    std::uint64_t number = ZigZag(static_cast<std::int64_t>(word - m_lastWord));
    while (number >= 0x80) {
        m_bytes.push_back(static_cast<std::uint8_t>(number | 0x80));
        number >>= 7;
    }
    m_bytes.push_back(static_cast<std::uint8_t>(number));
    m_lastWord = word;
    ++m_count;
}

inline KivObject* MomentEvaluationWalk::ObjectList::Reader::At(std::size_t index) {
    if (index + 1 == m_next)
        return reinterpret_cast<KivObject*>(m_word * kObjectWord);
    // An entry a mark or more ahead is read from its mark on.
    const std::size_t mark = index >> kMarkBits;
    if ((mark << kMarkBits) > m_next) {
        m_next = mark << kMarkBits;
        m_byte = m_list.m_marks[mark].byte;
        m_word = m_list.m_marks[mark].word;
    }
    const std::uint8_t* bytes = m_list.m_bytes.data();
    for (; m_next <= index; ++m_next) {
        std::uint64_t number = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = bytes[m_byte++];
            number |= std::uint64_t{byte & 0x7fu} << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        m_word += static_cast<std::uintptr_t>(UnZigZag(number));
    }
    return reinterpret_cast<KivObject*>(m_word * kObjectWord);
}

KivObject* MomentEvaluationWalk::ObjectList::operator[](std::size_t index) const {
    Reader reader(*this);
    return reader.At(index);
}

void MomentEvaluationWalk::Run(KivObject* root, EvalMoment moment) {
    if (root == nullptr)
        return;
    if (!m_valid || root != m_root || !StillStands())
        Remember(root, moment);
    // Whatever ends this moment early leaves nothing to trust for the next one.
    m_valid = false;
    // A value that an earlier moment found waiting for a later one is passed over without a look
    // while no value is under way: its moment stands once it is known (a change of it counts as a
    // reset), so it would be found waiting again.
    const bool passWaiting = !KivValue::IsAnyValueEvaluating();
    std::vector<Pending> visit = TakeDue(moment, passWaiting);
    // The values left unevaluated stay at the front of the list, in their order, for the next
    // moment.
    std::size_t kept = 0;
    const std::size_t count = visit.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A long walk stops here when Kivano closes.
        if (((i + 1) & 0xFFF) == 0)
            IKivano::I2KivanoApp::StopPoint();
        // The values lie far apart in memory: each is asked for a few entries before its turn, so
        // that the loads overlap.
        if (i + kValuesFetchedAhead < count)
            __builtin_prefetch(visit[i + kValuesFetchedAhead].value);
        const Pending entry = visit[i];
        KivValue* value = entry.value;
        // A value evaluated before its turn comes (as another's dependency) is passed over, as
        // its Evaluate would do nothing, and so is a value whose moment has not come.
        if (IsNotDueYet(*value, moment)) {
            m_waiting[static_cast<std::size_t>(value->GetComputedMoment())].push_back(entry);
            continue;
        }
        if (!value->IsEvaluated() || !value->IsDoneOnceEvaluated())
            EvaluateValue(*value, moment, true);
        // An evaluation that left a value under way (a message raised and caught inside it) ends
        // the passing over: the rest of the moment looks at every value again.
        if (!StillStands() || (passWaiting && KivValue::IsAnyValueEvaluating())) {
            ContinueAfter(entry.index, moment);
            return;
        }
        if (!value->IsEvaluated() || !value->IsDoneOnceEvaluated())
            visit[kept++] = entry;
    }
    visit.resize(kept);
    if (visit.capacity() > 2 * kept)
        visit.shrink_to_fit();
    m_due = std::move(visit);
    m_valid = true;
}

std::vector<MomentEvaluationWalk::Pending> MomentEvaluationWalk::TakeDue(EvalMoment moment,
                                                                         bool passWaiting) {
    const auto byIndex = [](const Pending& a, const Pending& b) { return a.index < b.index; };
    std::vector<Pending> due = std::move(m_due);
    m_due.clear();
    for (std::size_t waits = 0; waits < kMomentCount; ++waits) {
        std::vector<Pending>& waiting = m_waiting[waits];
        if (waiting.empty() || (passWaiting && IsLater(static_cast<EvalMoment>(waits), moment)))
            continue;
        // The values found waiting at one moment come in walk order; those of several moments are
        // put in order.
        if (!std::is_sorted(waiting.begin(), waiting.end(), byIndex))
            std::sort(waiting.begin(), waiting.end(), byIndex);
        if (due.empty()) {
            due.swap(waiting);
        } else {
            std::vector<Pending> merged(due.size() + waiting.size());
            std::merge(due.begin(), due.end(), waiting.begin(), waiting.end(), merged.begin(), byIndex);
            due.swap(merged);
        }
        std::vector<Pending>().swap(waiting);
    }
    return due;
}

void MomentEvaluationWalk::RunOnce(KivObject* root, EvalMoment moment) {
    Release();
    if (root == nullptr)
        return;
    std::vector<KivObject*> stack{root};
    WalkStack(stack, moment, true, true);
}

void MomentEvaluationWalk::Release() {
    m_tree.Release();
    std::vector<Part>().swap(m_parts);
    ReleasePending();
    m_root = nullptr;
    m_valid = false;
}

bool MomentEvaluationWalk::StillStands() const {
    return m_shapeStamp == KivObjectGeneral::GetTreeShapeStamp() &&
           m_resetStamp == KivValue::GetEvaluationResetStamp();
}

void MomentEvaluationWalk::Remember(KivObject* root, EvalMoment moment) {
    m_parts.clear();
    m_root = root;
    m_shapeStamp = KivObjectGeneral::GetTreeShapeStamp();
    m_resetStamp = KivValue::GetEvaluationResetStamp();
    // The walk of EvaluateTreeAtMoment, in the same order. A folder's members go on the stack
    // above a mark of its part (an entry without an object), which the walk meets once the objects
    // below the folder are done: the part then learns where it ends.
    struct Open {
        KivObject* object;
        std::uint32_t part;
    };
    // One walk fills the lists, which grow as it goes: the tree's the distances of every object of
    // the model from the one before, the parts one entry for every folder with members (both take
    // their exact sizes at its end), the pending values an entry for every value to evaluate. The
    // lists of the walk before are let go first, so that the old and the new never take memory
    // together.
    m_tree.Release();
    std::vector<Part>().swap(m_parts);
    ReleasePending();
    std::vector<Open> stack{{root, 0}};
    while (!stack.empty()) {
        const Open open = stack.back();
        stack.pop_back();
        KivObject* object = open.object;
        const auto index = static_cast<std::uint32_t>(m_tree.Size());
        if (object == nullptr) {
            m_parts[open.part].end = index;
            continue;
        }
        m_tree.PushBack(object);
        if (object->IsValue()) {
            auto* value = static_cast<KivValue*>(object);
            if (value->IsEvaluated() && value->IsDoneOnceEvaluated())
                continue;
            // A value whose moment has not come is found waiting for it here rather than at its
            // turn: the values before it in the walk change nothing of that but through a reset,
            // after which the lists are not used.
            if (IsNotDueYet(*value, moment))
                m_waiting[static_cast<std::size_t>(value->GetComputedMoment())].push_back({value, index});
            else
                m_due.push_back({value, index});
        } else if (object->IsFolder()) {
            const KivMemberList& members = static_cast<KivFolder*>(object)->GetMembersMade();
            if (members.empty())
                continue;
            stack.push_back({nullptr, static_cast<std::uint32_t>(m_parts.size())});
            m_parts.push_back({index, index + 1});
            for (auto member = members.rbegin(); member != members.rend(); ++member)
                stack.push_back({*member, 0});
        }
    }
    // The pending values are taken over by the next moment, which keeps only those it leaves
    // unevaluated.
    m_tree.ShrinkToFit();
    m_parts.shrink_to_fit();
}

void MomentEvaluationWalk::ReleasePending() {
    std::vector<Pending>().swap(m_due);
    for (std::vector<Pending>& waiting : m_waiting)
        std::vector<Pending>().swap(waiting);
}

void MomentEvaluationWalk::ObjectList::ShrinkToFit() {
    m_bytes.shrink_to_fit();
    m_marks.shrink_to_fit();
}

void MomentEvaluationWalk::ObjectList::Release() {
    std::vector<std::uint8_t>().swap(m_bytes);
    std::vector<Mark>().swap(m_marks);
    m_count = 0;
    m_lastWord = 0;
}

std::uint32_t MomentEvaluationWalk::EndOfPart(std::uint32_t index) const {
    const auto part = std::lower_bound(m_parts.begin(), m_parts.end(), index,
                                       [](const Part& p, std::uint32_t at) { return p.start < at; });
    return part != m_parts.end() && part->start == index ? part->end : index + 1;
}

void MomentEvaluationWalk::ContinueAfter(std::uint32_t index, EvalMoment moment) const {
    // What the plain walk holds on its stack after the object: the next object after each part
    // that ends, up to the root's end.
    std::vector<KivObject*> following;
    for (std::uint32_t next = EndOfPart(index); next < m_tree.Size(); next = EndOfPart(next))
        following.push_back(m_tree[next]);
    std::vector<KivObject*> stack(following.rbegin(), following.rend());
    WalkStack(stack, moment, true);
}
