#pragma once
// The project tree's filter: which objects of the loaded model the "Projects" pane shows. A
// project item (a project, its task, view, files, autos and output folders, a task, a model-view
// definition, a chart) shows; a folder shows when some member that is not a value shows; a
// reference shows when its target does; a value shows only directly inside "Files" or "Autos".
// Answers are kept for one reload generation.
//
// A folder can reach itself through references. Each query guards against that with the chain
// of objects being examined at the moment (not with everything examined before), so that the
// order in which the tree asks never changes an answer; an answer that depended on a chain being
// cut is not kept.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KivObject;

class ProjectTreeFilter {
public:
    // Whether the tree shows the object, for the given reload generation (a new generation
    // forgets the answers of the previous one).
    bool ShowsObject(KivObject* object, std::uint64_t generation);
    // The children of the object's item: the members of a folder that show, in member order.
    // Every other object, a reference included, has none (a reference is a leaf).
    std::vector<KivObject*> GetChildObjects(KivObject* object, std::uint64_t generation);
    // The answers kept now (for tests and benchmarks).
    std::size_t GetCachedCount() const { return m_cache.size(); }

private:
    struct Answer {
        bool shows;
        bool final; // false when a chain being examined was cut on the way
    };
    Answer Examine(KivObject* object);
    Answer Query(KivObject* object);

    std::uint64_t m_generation = 0;
    bool m_hasGeneration = false;
    // Whether an object that a making of members put off builds could show (for this generation).
    bool m_putOffMayShow = true;
    // Whether the query under way reads only the members made so far (see ShowsObject).
    bool m_madeOnly = false;
    std::unordered_map<const KivObject*, bool> m_cache;
    std::unordered_set<const KivObject*> m_chain;
};
