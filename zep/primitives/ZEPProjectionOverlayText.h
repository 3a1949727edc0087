#pragma once
// ZEP::ZEPProjectionOverlayText: one line of screen text over the model view, in a 2-D
// projection of its own (776 by 480 units, the text centred at (388, 270)), drawn after the
// model and through it. The model view shows its messages with it in place of the model.

#include "zep/primitives/ZEPPrimitive.h"

#include <string_view>

namespace osg {
class Projection;
}
namespace osgText {
class Text;
}

namespace ZEP {

class ZEPProjectionOverlayText : public ZEPPrimitive {
public:
    ZEPProjectionOverlayText(ZEPContainer* container, ZEPCompositeObject* parent, bool part);
    ~ZEPProjectionOverlayText() override;

    void SetText(std::string_view text);
    // Answers the projection, the top node of the text.
    osg::Node* BuildNode() override;
    osg::Node* GetNode() override;
    // The text never moves.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override {}

    osgText::Text* GetText() const;
    osg::Projection* GetProjection() const;

private:
    osg::ref_ptr<osgText::Text> m_text;
    osg::ref_ptr<osg::Projection> m_projection;
};

} // namespace ZEP
