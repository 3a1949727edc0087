#include "Kivlang/EvaluateTreeAtMoment.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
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
// on the stack so that the first is taken next.
void WalkStack(std::vector<KivObject*>& stack, EvalMoment moment, bool once) {
    while (!stack.empty()) {
        KivObject* object = stack.back();
        stack.pop_back();
        if (object->IsValue()) {
            EvaluateValue(*static_cast<KivValue*>(object), moment, once);
        } else if (object->IsFolder()) {
            const KivMemberList& members = static_cast<KivFolder*>(object)->GetMembersMade();
            stack.insert(stack.end(), members.rbegin(), members.rend());
        }
    }
}

// Gives `list` room for exactly `size` entries: a list too small (a tree that grew) or far too
// large is let go before the new one is made, so that the old and the new never take memory
// together.
template <typename T> void ReserveExactly(std::vector<T>& list, std::size_t size) {
    if (list.capacity() < size || list.capacity() > 2 * size)
        std::vector<T>().swap(list);
    list.reserve(size);
}

} // namespace

void EvaluateTreeAtMoment(KivObject* root, EvalMoment moment, bool once) {
    // An explicit stack: deep model trees do not grow the call stack.
    std::vector<KivObject*> stack;
    if (root != nullptr)
        stack.push_back(root);
    WalkStack(stack, moment, once);
}

// The list is filled and read once for every object of the tree: its two operations stand
// before the walk, so that the walk does them in place.
inline void MomentEvaluationWalk::ObjectList::PushBack(KivObject* object) {
    if (m_wide)
        m_pointers.push_back(object);
    else
        m_offsets.push_back(
            static_cast<std::uint32_t>((reinterpret_cast<std::uintptr_t>(object) - m_lowest) / kObjectWord));
}

inline KivObject* MomentEvaluationWalk::ObjectList::operator[](std::size_t index) const {
    if (m_wide)
        return m_pointers[index];
    return reinterpret_cast<KivObject*>(m_lowest + std::uintptr_t{m_offsets[index]} * kObjectWord);
}

void MomentEvaluationWalk::Run(KivObject* root, EvalMoment moment) {
    if (root == nullptr)
        return;
    if (!m_valid || root != m_root || !StillStands())
        Remember(root);
    // Whatever ends this moment early leaves nothing to trust for the next one.
    m_valid = false;
    std::size_t kept = 0;
    for (std::size_t p = 0; p < m_pending.size(); ++p) {
        // The values lie far apart in memory: each is asked for a few entries before its turn,
        // so that the loads overlap.
        if (p + kValuesFetchedAhead < m_pending.size())
            __builtin_prefetch(m_tree[m_pending[p + kValuesFetchedAhead]]);
        const std::uint32_t index = m_pending[p];
        auto* value = static_cast<KivValue*>(m_tree[index]);
        // A value evaluated before its turn comes (as another's dependency) is passed over, as
        // its Evaluate would do nothing, and so is a value whose moment has not come.
        if (IsNotDueYet(*value, moment)) {
            m_pending[kept++] = index;
            continue;
        }
        if (!value->IsEvaluated() || !value->IsDoneOnceEvaluated())
            EvaluateValue(*value, moment, true);
        if (!StillStands()) {
            ContinueAfter(index, moment);
            return;
        }
        if (!value->IsEvaluated() || !value->IsDoneOnceEvaluated())
            m_pending[kept++] = index;
    }
    m_pending.resize(kept);
    m_valid = true;
}

void MomentEvaluationWalk::Release() {
    m_tree.Release();
    std::vector<Part>().swap(m_parts);
    std::vector<std::uint32_t>().swap(m_pending);
    m_root = nullptr;
    m_valid = false;
}

bool MomentEvaluationWalk::StillStands() const {
    return m_shapeStamp == KivObjectGeneral::GetTreeShapeStamp() &&
           m_resetStamp == KivValue::GetEvaluationResetStamp();
}

void MomentEvaluationWalk::Remember(KivObject* root) {
    m_parts.clear();
    m_pending.clear();
    m_root = root;
    m_shapeStamp = KivObjectGeneral::GetTreeShapeStamp();
    m_resetStamp = KivValue::GetEvaluationResetStamp();
    // The walk of EvaluateTreeAtMoment, in the same order; each folder's part learns where it
    // ends once the objects below the folder are done.
    struct Open {
        KivObject* object;
        std::uint32_t entry;
    };
    // The tree is counted first, so that the lists take exactly their sizes: the tree's holds an
    // entry for every object of the model, the parts one for every folder with members, the
    // pending list one for every value at most.
    std::size_t count = 0;
    std::size_t values = 0;
    std::size_t parts = 0;
    const KivObject* lowest = root;
    const KivObject* highest = root;
    std::vector<KivObject*> counting{root};
    while (!counting.empty()) {
        KivObject* object = counting.back();
        counting.pop_back();
        ++count;
        lowest = std::min(lowest, static_cast<const KivObject*>(object), std::less<>());
        highest = std::max(highest, static_cast<const KivObject*>(object), std::less<>());
        if (object->IsValue()) {
            ++values;
        } else if (object->IsFolder()) {
            const KivMemberList& members = static_cast<KivFolder*>(object)->GetMembersMade();
            parts += members.empty() ? 0 : 1;
            counting.insert(counting.end(), members.begin(), members.end());
        }
    }
    m_tree.Reset(lowest, highest, count);
    ReserveExactly(m_parts, parts);
    ReserveExactly(m_pending, values);
    std::vector<Open> stack{{root, 0}};
    // The parts not closed yet, by their place in m_parts, innermost last.
    std::vector<std::uint32_t> open;
    while (!stack.empty()) {
        KivObject* object = stack.back().object;
        const std::uint32_t parent = stack.back().entry;
        stack.pop_back();
        // The folders whose parts ended before this object close first.
        while (!open.empty() && m_parts[open.back()].start != parent) {
            m_parts[open.back()].end = static_cast<std::uint32_t>(m_tree.Size());
            open.pop_back();
        }
        const auto index = static_cast<std::uint32_t>(m_tree.Size());
        m_tree.PushBack(object);
        if (object->IsValue()) {
            const auto* value = static_cast<KivValue*>(object);
            if (!value->IsEvaluated() || !value->IsDoneOnceEvaluated())
                m_pending.push_back(index);
        } else if (object->IsFolder()) {
            const KivMemberList& members = static_cast<KivFolder*>(object)->GetMembersMade();
            if (members.empty())
                continue;
            open.push_back(static_cast<std::uint32_t>(m_parts.size()));
            m_parts.push_back({index, index + 1});
            for (auto member = members.rbegin(); member != members.rend(); ++member)
                stack.push_back({*member, index});
        }
    }
    for (const std::uint32_t part : open)
        m_parts[part].end = static_cast<std::uint32_t>(m_tree.Size());
}

void MomentEvaluationWalk::ObjectList::Reset(const KivObject* lowest, const KivObject* highest,
                                             std::size_t count) {
    static_assert(alignof(KivObject) >= kObjectWord, "objects lie on whole words");
    m_lowest = reinterpret_cast<std::uintptr_t>(lowest);
    const std::uintptr_t span = reinterpret_cast<std::uintptr_t>(highest) - m_lowest;
    const bool wide = span / kObjectWord > std::numeric_limits<std::uint32_t>::max();
    if (wide != m_wide)
        Release();
    m_wide = wide;
    m_offsets.clear();
    m_pointers.clear();
    if (m_wide)
        ReserveExactly(m_pointers, count);
    else
        ReserveExactly(m_offsets, count);
}

void MomentEvaluationWalk::ObjectList::Release() {
    std::vector<std::uint32_t>().swap(m_offsets);
    std::vector<KivObject*>().swap(m_pointers);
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
