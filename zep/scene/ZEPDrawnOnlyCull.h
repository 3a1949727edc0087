#pragma once
// ZEP::ZEPDrawnOnlyCull: the cull callback of the node that holds a view's scene, which has the
// cull go only into the parts of the scene that can draw something. A model's scene holds many
// drawings that are hidden (the joints' glyphs, the drawings a segment puts off and shows on
// request); without it the cull would still place every transform above them and test its
// bound against the view, which for a large model costs more than what is drawn. For the length
// of one cull the callback hides, by node mask, each largest subtree below it that holds nothing
// to draw, and gives every mask back when the cull is done: the pictures drawn stay the same,
// and no other traversal (picking, bounds, exports, updates) sees a mask change.
//
// A subtree holds nothing to draw when its nodes are plain groups, matrix transforms and geodes
// without cull callbacks, and none of its drawables is reached through nodes that the cull's
// masks pass. Any other node (a drawable, a camera, a projection, a light, a switch, a level of
// detail, a node with a cull callback of its own) counts as drawing: the cull goes to it as
// before.
//
// What a cull found is kept for the next ones, which hide the same subtrees without looking
// again, until the graph changes in a way that can change the answer: a node's mask, a group's
// children, a geode that a search found empty given drawables (the scene objects' drawables keep
// their masks; a geode that loses its drawables is culled and found empty). Whatever changes a
// scene graph below a view says so (NoteGraphChanged); a frame of a step, which moves the
// drawings and shows or hides none, looks at no node.

#include <osg/Callback>
#include <osg/ref_ptr>

#include <cstdint>
#include <vector>

namespace osg {
class Node;
class NodeVisitor;
} // namespace osg

namespace ZEP {

class ZEPDrawnOnlyCull : public osg::NodeCallback {
public:
    void operator()(osg::Node* node, osg::NodeVisitor* visitor) override;

    // Appends to `roots` the largest subtrees below `top` (`top` itself not counted) that hold
    // nothing to draw for a traversal of that mask and mask override, as the callback hides them;
    // a subtree met on more than one path is listed on each.
    static void FindUndrawn(osg::Node& top, unsigned int traversalMask, unsigned int maskOverride,
                            std::vector<osg::Node*>& roots);

    // Says that a scene graph changed in a way that may change what draws nothing in it: a node's
    // mask changed, a group gained or lost children, a geode found empty was given drawables.
    // Every callback looks again at its next cull. Any thread (the scenes are changed under
    // their scene lock, and culled under it).
    static void NoteGraphChanged();
    // How many changes were said so far in this process.
    static std::uint64_t GetGraphRevision();
    // How many times the callbacks of this process looked through their scenes for what draws
    // nothing.
    static std::uint64_t GetSearchesMade();
    // Lets go of the subtrees the last cull found (a view's scene taken away); the next cull
    // looks again.
    void Forget();
    // How many culls looked through the graph for what draws nothing (the others took what the
    // last one found).
    std::uint64_t GetSearchCount() const { return m_searches; }

private:
    // What the last search found, and for which graph and masks. The nodes are held, so that a
    // node taken out of the graph meanwhile is never reached through a dangling pointer.
    struct Found {
        bool valid = false;
        std::uint64_t revision = 0;
        const osg::Node* top = nullptr;
        std::vector<const osg::Node*> topChildren;
        unsigned int traversalMask = 0;
        unsigned int maskOverride = 0;
        std::vector<osg::ref_ptr<osg::Node>> roots;
    };
    // Whether `found` answers for a cull of `top` with these masks at this revision.
    static bool Matches(const Found& found, const osg::Node& top, std::uint64_t revision,
                        unsigned int traversalMask, unsigned int maskOverride);

    Found m_found;
    std::uint64_t m_searches = 0;
};

} // namespace ZEP
