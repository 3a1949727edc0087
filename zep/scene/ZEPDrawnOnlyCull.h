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

#include <osg/Callback>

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
};

} // namespace ZEP
