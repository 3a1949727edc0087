#include "Kivlang/KivObjectWalk.h"

#include "Kivlang/KivClassTests.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "core/AFlatPointerSet.h"

#include <cstddef>
#include <cstdint>

KivObjectWalk::KivObjectWalk(KivObject* start) : KivObjectWalk(start, nullptr) {}

KivObjectWalk::KivObjectWalk(KivObject* start, bool (*stopsAt)(const KivObject&)) : m_stopsAt(stopsAt) {
    if (start == nullptr)
        return;
    m_stack.push_back(start);
    if (m_stopsAt != nullptr && !m_stopsAt(*start))
        Advance();
}

void KivObjectWalk::Advance() {
    while (!m_stack.empty()) {
        KivObject* top = m_stack.back();
        m_stack.pop_back();
        if (top->IsFolder()) {
            const auto& members = static_cast<const KivFolder*>(top)->GetMembersMade();
            m_stack.insert(m_stack.end(), members.begin(), members.end());
        }
        if (m_stack.empty() || m_stopsAt == nullptr || m_stopsAt(*m_stack.back()))
            return;
    }
}

namespace {

// Every value sets the is-value flag when it is built, so the flag answers the class test.
bool IsAValue(const KivObject& object) {
    return object.IsValue();
}

} // namespace

KivValueWalk::KivValueWalk(KivObject* start) : KivObjectWalk(start, &IsAValue) {}

namespace {

// What the last collection of this thread met, kept while the shape of the object trees stands
// (KivObjectGeneral::GetTreeShapeStamp): every folder it entered and every object without a stamped
// class (but the values, where it collected a class of folders), each once, in the order it met
// them first. For a class of folders that is all that a collection from the same root can collect,
// so a later one (a study's set-up asks for several classes over the same model in turn) reads
// this list instead of walking the tree again.
struct MetObjects {
    const KivObject* root = nullptr;
    std::uint64_t shapeStamp = 0;
    bool valid = false;
    std::vector<KivObject*> met;
};

thread_local MetObjects tMet;

} // namespace

std::vector<KivObject*> CollectObjectsOfClass(KivObject* root, const KivRuntimeClass* runtimeClass) {
    std::vector<KivObject*> found;
    if (root == nullptr || runtimeClass == nullptr || !root->IsKindOfFolder())
        return found;
    // Bit 0: a folder; bit 1: of the class collected. Asked of every object met, by stamped class.
    KivClassTests tests{KivFolder::GetRuntimeClass(), runtimeClass};
    const auto classify = [&tests, runtimeClass](const KivObject& object, bool& folder, bool& wanted) {
        if (const KivRuntimeClass* stamped = object.GetStampedRuntimeClass()) {
            const std::uint32_t bits = tests.Of(stamped);
            folder = (bits & 1u) != 0;
            wanted = (bits & 2u) != 0;
            return true;
        }
        folder = object.IsKindOfFolder();
        wanted = object.IsDerivedFrom(runtimeClass);
        return false;
    };
    const std::uint64_t shapeStamp = KivObjectGeneral::GetTreeShapeStamp();
    const bool ofFolders = (tests.Of(runtimeClass) & 1u) != 0;
    if (ofFolders && tMet.valid && tMet.root == root && tMet.shapeStamp == shapeStamp) {
        for (KivObject* current : tMet.met) {
            bool folder = false;
            bool wanted = false;
            classify(*current, folder, wanted);
            if (wanted)
                found.push_back(current);
        }
        return found;
    }
    tMet.valid = false;
    tMet.met.clear();
    // Room at once for the folders of a model object or so (values are not held).
    AFlatPointerSet<KivObject> visited(32);
    visited.Insert(root);
    std::vector<KivObject*> stack;
    const auto pushMembers = [&stack, ofFolders](const KivFolder& folder) {
        const KivMemberList& members = folder.GetMembersMade();
        if (!ofFolders) {
            stack.insert(stack.end(), members.rbegin(), members.rend());
            return;
        }
        for (std::size_t i = members.size(); i > 0; --i)
            if (!members[i - 1]->IsValue())
                stack.push_back(members[i - 1]);
    };
    pushMembers(static_cast<const KivFolder&>(*root));
    while (!stack.empty()) {
        KivObject* current = stack.back();
        stack.pop_back();
        if (current->IsReferenceFlagSet())
            current = current->GetLinkedTarget();
        // A value is neither a folder nor of a class of folders (their classes derive from
        // KivValue and KivFolder apart): a collection of folders passes the values by unasked
        // (those of the folders entered are not taken on the stack).
        if (current == nullptr || (ofFolders && current->IsValue()))
            continue;
        // Only what is collected or entered can be met twice to any effect: the other leaves
        // (most of a model's values) pass without a look-up.
        bool folder = false;
        bool wanted = false;
        const bool stamped = classify(*current, folder, wanted);
        if (!folder && !wanted && stamped)
            continue;
        if (!visited.Insert(current))
            continue;
        if (folder || !stamped)
            tMet.met.push_back(current);
        if (wanted)
            found.push_back(current);
        if (folder)
            pushMembers(static_cast<const KivFolder&>(*current));
    }
    tMet.root = root;
    tMet.shapeStamp = shapeStamp;
    tMet.valid = true;
    return found;
}

void ForgetCollectedObjects() {
    tMet.valid = false;
    tMet.root = nullptr;
    std::vector<KivObject*>().swap(tMet.met);
}
