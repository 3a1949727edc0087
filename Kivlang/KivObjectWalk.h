#pragma once
// Depth-first walks over an object tree. A walk started at a folder yields the folder first,
// then its members from the last to the first, each followed by its own subtree in the same
// order. References are yielded as themselves; their targets are not entered. A walk visits the
// members made so far: a folder that put off making its members is walked as it stands. KivObjectWalk
// yields every object, KivValueWalk only the values. A walk holds plain pointers: the tree must
// not change while it runs.
//
//   for (KivObjectWalk walk(root); !walk.IsDone(); walk.Advance())
//       use(walk.Current());

#include <vector>

class KivObject;

class KivObjectWalk {
public:
    // An exhausted walk.
    KivObjectWalk() = default;
    // A walk whose current object is `start`.
    explicit KivObjectWalk(KivObject* start);

    bool IsDone() const { return m_stack.empty(); }
    // The current object; null when the walk is done.
    KivObject* Current() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // Moves to the next object the walk stops at; nothing when the walk is done.
    void Advance();

    // Equal when both hold the same objects in the same order, so a walk that has run out
    // equals the empty walk.
    friend bool operator==(const KivObjectWalk& a, const KivObjectWalk& b) { return a.m_stack == b.m_stack; }

protected:
    // A walk that stops only at the objects `stopsAt` accepts (the start object too: when it is
    // not accepted the walk advances at once).
    KivObjectWalk(KivObject* start, bool (*stopsAt)(const KivObject&));

private:
    std::vector<KivObject*> m_stack;
    bool (*m_stopsAt)(const KivObject&) = nullptr;
};

// The same walk, stopping only at values (the start object too, when it is one).
class KivValueWalk : public KivObjectWalk {
public:
    KivValueWalk() = default;
    explicit KivValueWalk(KivObject* start);
};

// The walk over the values of a subtree that the model load and the modified-values file use:
// every value once, a folder's members from the last to the first.
using KivValueIterator = KivValueWalk;

class KivRuntimeClass;

// Every object below `root` whose class is `runtimeClass` or derives from it, in depth-first
// pre-order and member order: a linked reference stands for its target, each object is collected
// once and each folder entered once (so cycles through references end). `root` itself is never
// collected; a null root or class collects nothing; members a folder put off are not made.
// Studies find their output files with it, the configuration setup its configuration folders.
// A collection of a class of folders from the root of the collection before, while no tree changed
// its shape in between, is read from what that one met instead of walking the tree again.
std::vector<KivObject*> CollectObjectsOfClass(KivObject* root, const KivRuntimeClass* runtimeClass);
// Lets go of what the last collection of this thread met (a model load does at its end).
void ForgetCollectedObjects();
