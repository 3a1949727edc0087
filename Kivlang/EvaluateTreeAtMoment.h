#pragma once
// The evaluation of every value of a subtree for one evaluation moment, as a model load runs it
// moment by moment on the model root and the global root.

#include "Kivlang/KivValue.h"
#include "Kivlang/MemberSpec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class KivFolder;
class KivObject;

// The passes and resets of `moment` that a model load runs on the model root before it evaluates
// the moment's values: root.PassForMoment(moment) and then the reset of KivFolder
// (root.KivFolder::ResetForMoment(moment)), in one walk over the tree instead of two. Every object
// the two would reach takes the same pass and the same reset as there, the resets in the same
// order, each object its pass right before its reset (the root's own part of its pass first);
// it is the same as the two walks for objects whose passes do not depend on the resets of
// others, as the passes of Kivano's classes only mark the moment's ordered passes as not run.
void PassAndResetForMoment(KivFolder& root, EvalMoment moment);

// Evaluates every value of the subtree of `root` (the root itself when it is a value) for
// `moment`: a folder before its members, members first to last, references not followed. With
// `once` a value that reached its moment is not computed again. Members a folder put off are not
// made (the folder evaluates them itself when it makes them). When an evaluation raises a
// user message, an error in the expression is logged at the value's defining token (when it has
// one) and the message is raised on: the values after it are not evaluated.
void EvaluateTreeAtMoment(KivObject* root, EvalMoment moment, bool once);
// EvaluateTreeAtMoment of a root that is a value, without the walk: the value alone, logged and
// raised on the same way. For callers that evaluate many single values one after another.
void EvaluateValueAtMoment(KivValue& value, EvalMoment moment, bool once);
// Whether the value's Evaluate(moment, true) would only look at it and return: it is not under
// way, its class evaluates as KivValue does (IsDoneOnceEvaluated), and it was evaluated already or
// its known moment is still to come. EvaluateValueAtMoment with `once` passes such a value over;
// a caller that takes many values through many moments may pass it over without the call.
inline bool IsPassedOverOnceAt(const KivValue& value, EvalMoment moment) {
    if (value.IsEvaluating())
        return false;
    if (!value.IsEvaluated()) {
        const EvalMoment computed = value.GetComputedMoment();
        if (computed == EvalMoment::NotDefined ||
            static_cast<std::int32_t>(computed) <= static_cast<std::int32_t>(moment))
            return false;
    }
    return value.IsDoneOnceEvaluated();
}

// The same evaluation with `once`, moment after moment, as a model load runs it, without walking
// the whole tree at every moment: the walk remembers the subtree in its order and the values the
// moments before left unevaluated, and visits only those. The values are evaluated in the same
// order, with the same results and messages, as EvaluateTreeAtMoment(root, moment, true) would
// give. A value found waiting for a later moment is not looked at again before that moment (a
// value's moment stands once it is known) while no value is under way. When the shape of the tree
// changed since the last moment, or a value was made to be evaluated again or given another
// moment, the walk looks at the whole tree afresh; when that happens while it runs, it goes on
// over the tree as it is from there.
class MomentEvaluationWalk {
public:
    void Run(KivObject* root, EvalMoment moment);
    // The same evaluation for a moment after which the tree is expected to change its shape (the
    // constants, before the configuration of the model makes members): one walk over the tree as
    // it stands that remembers nothing, since the next Run would have to look at the whole tree
    // afresh anyway. What the walk remembered before is let go.
    void RunOnce(KivObject* root, EvalMoment moment);
    // Lets go of what the walk remembers; the next Run walks the whole tree.
    void Release();

private:
    // A folder of the subtree whose part of the walk is not empty: its position in the walk and
    // the position past its part. Every other object's part ends right after it.
    struct Part {
        std::uint32_t start;
        std::uint32_t end;
    };
    // The moments a value can be found waiting for, NotDefined excluded.
    static constexpr std::size_t kMomentCount = static_cast<std::size_t>(EvalMoment::NotDefined);
    // A value of the walk not evaluated yet, and its position in the walk.
    struct Pending {
        KivValue* value;
        std::uint32_t index;
    };
    // Learns the subtree of `root` for a walk at `moment`: the values whose moment is still to come
    // are found waiting for it.
    void Remember(KivObject* root, EvalMoment moment);
    bool StillStands() const;
    // Takes the values to look at, at `moment`, in walk order: those left due by the moment before
    // and those found waiting for `moment` or an earlier one (waiting for any moment when not
    // `passWaiting`).
    std::vector<Pending> TakeDue(EvalMoment moment, bool passWaiting);
    // Lets go of the values not evaluated yet.
    void ReleasePending();
    // The position past the part of the walk below the object at `index`.
    std::uint32_t EndOfPart(std::uint32_t index) const;
    // Goes on with the plain walk after the entry at `index`, over the objects that walk would
    // still have before it.
    void ContinueAfter(std::uint32_t index, EvalMoment moment) const;

    // The objects of a subtree in walk order, read front to back. Objects that come one after
    // another in a walk mostly lie close together in memory, so the list keeps each object as its
    // distance in words from the one before it, in one to a few bytes (a variable-length number),
    // and the place of every 64th entry so that any entry is found by reading at most 63 others.
    class ObjectList {
    public:
        void PushBack(KivObject* object);
        // Gives the list's room back down to what its entries take.
        void ShrinkToFit();
        KivObject* operator[](std::size_t index) const;
        std::size_t Size() const { return m_count; }
        // Lets go of the list's room.
        void Release();

        // Reads entries of the list in ascending order of their positions, each entry read once.
        class Reader {
        public:
            explicit Reader(const ObjectList& list) : m_list(list) {}
            // The object at `index`, not below the index asked before.
            KivObject* At(std::size_t index);

        private:
            const ObjectList& m_list;
            // The next entry to read, where its distance starts, and the word of the entry before.
            std::size_t m_next = 0;
            std::size_t m_byte = 0;
            std::uintptr_t m_word = 0;
        };

    private:
        // Every 64th entry: where its distance starts and the word of the entry before it.
        struct Mark {
            std::uintptr_t word;
            std::size_t byte;
        };
        static constexpr std::size_t kMarkBits = 6;
        std::vector<std::uint8_t> m_bytes;
        std::vector<Mark> m_marks;
        std::size_t m_count = 0;
        std::uintptr_t m_lastWord = 0;
    };

    // The objects of the subtree in walk order, and the parts of the folders with members in the
    // same order. A large model's load holds them at its peak, so an object takes a byte or two
    // alone and the few folders with members their parts.
    ObjectList m_tree;
    std::vector<Part> m_parts;
    // The values not evaluated yet, in walk order: those to look at the next moment, and those
    // last found waiting for a later moment, by that moment.
    std::vector<Pending> m_due;
    std::array<std::vector<Pending>, kMomentCount> m_waiting;
    KivObject* m_root = nullptr;
    std::uint64_t m_shapeStamp = 0;
    std::uint64_t m_resetStamp = 0;
    bool m_valid = false;
};
