#include "zep/scene/ZEPDrawnOnlyCull.h"

#include "zep/scene/OSGLinkGeode.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/Node>
#include <osg/NodeVisitor>

#include <atomic>
#include <typeinfo>
#include <utility>

namespace ZEP {

namespace {

// The changes said of the scene graphs; the scenes are changed and culled under their scene
// lock, which orders the count's reads and writes with the graph's.
std::atomic<std::uint64_t> g_graphRevision{0};
std::atomic<std::uint64_t> g_searches{0};

struct Masks {
    unsigned int traversal;
    unsigned int override;
    // Whether a traversal of these masks goes into the node (as osg::NodeVisitor::validNodeMask).
    bool Pass(const osg::Node& node) const { return (traversal & (override | node.getNodeMask())) != 0; }
};

// The nodes whose whole cull is placing a transform, pushing a state and going on to their
// children: the kinds the scene objects build their trees of. The kinds are told apart by their
// type's name as the program holds it, a comparison of pointers alone: a kind whose name were
// held twice would count as drawing, which costs the cull its time and nothing else.
bool IsPlainStructure(const osg::Node& node) {
    const char* kind = typeid(node).name();
    return kind == typeid(osg::MatrixTransform).name() || kind == typeid(osg::Group).name() ||
           kind == typeid(OSGLinkGeode).name() || kind == typeid(osg::Geode).name();
}

// Whether the node, which the masks pass, may draw something; the largest subtrees below it that
// draw nothing and that the masks pass are appended to `undrawn` when it may.
bool MayDraw(osg::Node& node, const Masks& masks, std::vector<osg::Node*>& undrawn);

// The children's part of MayDraw for a plain group: true when a child may draw, and then the
// children that draw nothing are listed.
bool AnyChildMayDraw(osg::Group& group, const Masks& masks, std::vector<osg::Node*>& undrawn) {
    const std::size_t listed = undrawn.size();
    bool drawn = false;
    // The undrawn children are listed as they come and taken back when no child draws (the whole
    // group is then undrawn, and its parent lists it in their place).
    const unsigned int count = group.getNumChildren();
    for (unsigned int i = 0; i < count; ++i) {
        osg::Node* child = group.getChild(i);
        if (child == nullptr || !masks.Pass(*child))
            continue;
        if (MayDraw(*child, masks, undrawn))
            drawn = true;
        else
            undrawn.push_back(child);
    }
    if (!drawn)
        undrawn.resize(listed);
    return drawn;
}

bool MayDraw(osg::Node& node, const Masks& masks, std::vector<osg::Node*>& undrawn) {
    if (node.getCullCallback() != nullptr || !IsPlainStructure(node))
        return true;
    // The plain kinds are all groups (a geode's children are its drawables).
    return AnyChildMayDraw(static_cast<osg::Group&>(node), masks, undrawn);
}

// Hides the listed nodes from the masks' traversal and gives back their masks when it ends (in
// the reverse order, so that a node listed twice gets its own mask back).
class HiddenForCull {
public:
    explicit HiddenForCull(const std::vector<osg::ref_ptr<osg::Node>>& nodes) {
        m_nodes.reserve(nodes.size());
        m_masks.reserve(nodes.size());
        for (const osg::ref_ptr<osg::Node>& node : nodes) {
            m_nodes.push_back(node.get());
            m_masks.push_back(node->getNodeMask());
            node->setNodeMask(0u);
        }
    }
    ~HiddenForCull() {
        for (std::size_t i = m_nodes.size(); i-- > 0;)
            m_nodes[i]->setNodeMask(m_masks[i]);
    }
    HiddenForCull(const HiddenForCull&) = delete;
    HiddenForCull& operator=(const HiddenForCull&) = delete;

private:
    std::vector<osg::Node*> m_nodes;
    std::vector<osg::Node::NodeMask> m_masks;
};

// The children of the node that holds the scene, as the cull finds them.
void TakeChildren(const osg::Node& top, std::vector<const osg::Node*>& children) {
    children.clear();
    if (const osg::Group* group = top.asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            children.push_back(group->getChild(i));
}

} // namespace

void ZEPDrawnOnlyCull::FindUndrawn(osg::Node& top, unsigned int traversalMask, unsigned int maskOverride,
                                   std::vector<osg::Node*>& roots) {
    osg::Group* group = top.asGroup();
    if (group == nullptr)
        return;
    const Masks masks{traversalMask, maskOverride};
    for (unsigned int i = 0; i < group->getNumChildren(); ++i) {
        osg::Node* child = group->getChild(i);
        if (child != nullptr && masks.Pass(*child) && !MayDraw(*child, masks, roots))
            roots.push_back(child);
    }
}

void ZEPDrawnOnlyCull::NoteGraphChanged() {
    g_graphRevision.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t ZEPDrawnOnlyCull::GetGraphRevision() {
    return g_graphRevision.load(std::memory_order_relaxed);
}

std::uint64_t ZEPDrawnOnlyCull::GetSearchesMade() {
    return g_searches.load(std::memory_order_relaxed);
}

void ZEPDrawnOnlyCull::Forget() {
    m_found = Found{};
}

bool ZEPDrawnOnlyCull::Matches(const Found& found, const osg::Node& top, std::uint64_t revision,
                               unsigned int traversalMask, unsigned int maskOverride) {
    if (!found.valid || found.top != &top || found.revision != revision ||
        found.traversalMask != traversalMask || found.maskOverride != maskOverride)
        return false;
    const osg::Group* group = top.asGroup();
    const unsigned int count = group != nullptr ? group->getNumChildren() : 0u;
    if (count != found.topChildren.size())
        return false;
    for (unsigned int i = 0; i < count; ++i)
        if (group->getChild(i) != found.topChildren[i])
            return false;
    return true;
}

void ZEPDrawnOnlyCull::operator()(osg::Node* node, osg::NodeVisitor* visitor) {
    const std::uint64_t revision = GetGraphRevision();
    const unsigned int traversalMask = visitor->getTraversalMask();
    const unsigned int maskOverride = visitor->getNodeMaskOverride();
    if (!Matches(m_found, *node, revision, traversalMask, maskOverride)) {
        std::vector<osg::Node*> undrawn;
        FindUndrawn(*node, traversalMask, maskOverride, undrawn);
        m_found.valid = true;
        m_found.revision = revision;
        m_found.top = node;
        TakeChildren(*node, m_found.topChildren);
        m_found.traversalMask = traversalMask;
        m_found.maskOverride = maskOverride;
        m_found.roots.assign(undrawn.begin(), undrawn.end());
        ++m_searches;
        g_searches.fetch_add(1, std::memory_order_relaxed);
    }
    const HiddenForCull hidden(m_found.roots);
    traverse(node, visitor);
}

} // namespace ZEP
