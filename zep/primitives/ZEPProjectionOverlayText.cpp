/*
 * Puts a single osgText drawable under a projection of its own, so the text lies in fixed units
 * and the model's camera does not move it. The constructor settles the font, size, place, render
 * state and the chain from projection to transform; SetText later changes just the characters.
 * BuildNode and GetNode answer the projection, since the transform alone would lack the 2-D
 * projection.
 */
#include "zep/primitives/ZEPProjectionOverlayText.h"

#include "zep/primitives/ZEPFontTable.h"
#include "zep/primitives/ZEPGlyphPlacement.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Projection>
#include <osgText/Font>
#include <osgText/Text>

namespace ZEP {

ZEPProjectionOverlayText::ZEPProjectionOverlayText(ZEPContainer* container, ZEPCompositeObject* parent,
                                                   bool part)
    : ZEPPrimitive(container, parent, part) {
    m_text = new osgText::Text;
    SetTextFont(*m_text, osgText::readRefFontFile(GetOverlayFontFile()).get());
    m_projection = new osg::Projection(osg::Matrixd::ortho2D(0.0, 776.0, 0.0, 480.0));
    GetTransform()->setMatrix(osg::Matrixd::identity());
    // An absolute frame drops the view matrix inherited from above; with a relative one, turning
    // or zooming the model would carry the text along.
    GetTransform()->setReferenceFrame(osg::Transform::ABSOLUTE_RF);

    osg::ref_ptr<osg::StateSet> stateSet = new osg::StateSet;
    stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    stateSet->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    // Must follow the transparent hint, which itself sets bin 10. Bin 101 is drawn after
    // lower-numbered bins, so the text comes over the model.
    stateSet->setRenderBinDetails(101, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    GetGeode()->setStateSet(stateSet.get());

    m_text->setCharacterSize(11.0f);
    // Within the projection's depth range (-1 to 1), or the text would be clipped away.
    m_text->setPosition(osg::Vec3(388.0f, 270.0f, -0.5f));
    SetTextFontResolution(*m_text, 128);
    m_text->setAlignment(osgText::Text::CENTER_CENTER);
    m_text->setAxisAlignment(osgText::Text::SCREEN);
    m_text->setColor(osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    // The 95 characters from space to tilde go through the text once, with font and resolution
    // already set; an empty string then replaces them, so nothing shows until SetText.
    std::string characters;
    for (char c = 32; c <= 126; ++c)
        characters.push_back(c);
    SetTextCharacters(*m_text, characters);
    SetTextCharacters(*m_text, "");

    // The back geode copies the geode's state, bin 101 included, so blending leaves both alone.
    AddDrawable(m_text.get());
    m_projection->addChild(GetTransform());
}

ZEPProjectionOverlayText::~ZEPProjectionOverlayText() = default;

osgText::Text* ZEPProjectionOverlayText::GetText() const {
    return m_text.get();
}

osg::Projection* ZEPProjectionOverlayText::GetProjection() const {
    return m_projection.get();
}

void ZEPProjectionOverlayText::SetText(std::string_view text) {
    SetTextCharacters(*m_text, std::string(text));
}

osg::Node* ZEPProjectionOverlayText::BuildNode() {
    if (const ZEPContainer* container = GetContainer())
        Update(container->GetRebuildGeometry(), container->GetStateChanged(), container->GetFullRedraw());
    ZEPPrimitive::BuildNode();
    return m_projection.get();
}

osg::Node* ZEPProjectionOverlayText::GetNode() {
    return IsBuilt() ? m_projection.get() : BuildNode();
}

} // namespace ZEP
