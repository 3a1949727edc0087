/*
 * Shows a label through one osgText object, keeping its own copy of the settings so that they can
 * be read back and combined. Colour and opacity go to the display records and, when they concern
 * the view shown, straight into the text's colour. Update moves the transform to the label's
 * position and then derives corner points from osgText's bounding box. The constructor runs the
 * setters in a fixed order, because several of them read fields set just before.
 */
#include "zep/primitives/ZEPPrimitiveText.h"

#include "zep/primitives/ZEPFontTable.h"
#include "zep/primitives/ZEPGlyphPlacement.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/CopyOp>
#include <osg/MatrixTransform>
#include <osgText/Font>
#include <osgText/Text>

#include <cmath>
#include <numbers>

namespace ZEP {

namespace {

// Every printable character, so that the font prepares all glyphs at once.
std::string PrintableCharacters() {
    std::string characters;
    // These are the 95 printable ASCII characters.
    for (char c = 32; c <= 126; ++c)
        characters.push_back(c);
    return characters;
}

osg::Quat ScreenRotation(double degrees) {
    return osg::Quat(degrees * std::numbers::pi / 180.0, osg::Vec3d(0.0, 0.0, 1.0));
}

} // namespace

ZEPPrimitiveText::ZEPPrimitiveText(ZEPContainer* container, ZEPCompositeObject* parent,
                                   std::string_view family, const Vec3d& colour, double highlight,
                                   int fontResolution, double characterSize, const Vec3d& position,
                                   int alignment, bool sizeInModelUnits, bool screenAligned,
                                   std::string_view text, bool part, double aspectRatio, bool bold,
                                   bool italic, double rotation, bool onTop)
    : ZEPPrimitive(container, parent, part), m_text(new osgText::Text), m_characterSize(characterSize),
      m_aspectRatio(aspectRatio), m_fontResolution(fontResolution), m_bold(bold) {
    SetFont(family, bold, italic);

    // The colour of the view shown, when that view follows the common one.
    const ViewRecord& common = GetViewRecord(CommonView);
    const int view = SceneView();
    // A view with a colour of its own is left alone here; only the common view, or one that
    // follows it, takes the new colour.
    if (view == CommonView || GetViewRecord(view).followsCommon)
        SetTextColour(colour, common.opacity);
    ZEPPrimitive::SetColor(colour, highlight, CommonView);

    SetTextFontResolution(*m_text, static_cast<unsigned int>(fontResolution));
    SetCharacterSize(characterSize, aspectRatio);
    m_text->setPosition(osg::Vec3(0.0f, 0.0f, 0.0f));
    SetAlignment(alignment);

    m_sizeInModelUnits = sizeInModelUnits;
    m_text->setCharacterSizeMode(sizeInModelUnits ? osgText::Text::OBJECT_COORDS
                                                  : osgText::Text::SCREEN_COORDS);
    // The call above ran while m_sizeInModelUnits was still false and so applied the pixel factor.
    // With the flag set, this one gives the final size: 10 model units were first set as 7 and now
    // become 10.
    SetCharacterSize(m_characterSize, m_aspectRatio);

    // Must be set before SetRotation, which hands the angle to osgText only for a screen-aligned
    // label.
    m_screenAligned = screenAligned;
    m_text->setAxisAlignment(screenAligned ? osgText::Text::SCREEN : osgText::Text::XY_PLANE);
    m_text->setBackdropType(static_cast<osgText::Text::BackdropType>(m_backdrop));
    SetRotation(rotation);

    // m_string must match what osgText holds, since SetText returns early on equal strings. Were
    // it still empty, an empty label would keep showing all the printable characters.
    m_string = PrintableCharacters();
    SetTextCharacters(*m_text, m_string);
    SetText(text);
    SetPosition(position);

    // DYNAMIC tells osg that the text may change between frames, so a threaded viewer finishes
    // drawing it before the next update.
    m_text->setDataVariance(osg::Object::DYNAMIC);
    SetDrawable(m_text.get());
    // osgText shares one StateSet among the texts of a font: this text's modes and bins are its own.
    osg::StateSet* stateSet = new osg::StateSet(*m_text->getOrCreateStateSet(), osg::CopyOp::SHALLOW_COPY);
    // The shallow copy still shares its attributes with the font's state set. It has to be in
    // place before SetOnTop, which writes to whatever state set the text has.
    m_text->setStateSet(stateSet);
    stateSet->setMode(GL_BLEND, osg::StateAttribute::ON);
    stateSet->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    SetOnTop(onTop);

    AddDrawable(m_text.get());
    // The view was read from the container where there is one, so the label starts in the view the
    // scene already shows.
    ZEPPrimitive::SetCurrentView(view);
}

ZEPPrimitiveText::~ZEPPrimitiveText() = default;

osgText::Text* ZEPPrimitiveText::GetText() const {
    return m_text.get();
}

int ZEPPrimitiveText::SceneView() const {
    return GetContainer() != nullptr ? GetContainer()->GetCurrentView() : GetCurrentView();
}

void ZEPPrimitiveText::SetTextColour(const Vec3d& colour, double opacity) {
    m_text->setColor(osg::Vec4(static_cast<float>(colour.x()), static_cast<float>(colour.y()),
                               static_cast<float>(colour.z()), static_cast<float>(opacity)));
}

// --- Font, size, alignment, order ------------------------------------------------------------

void ZEPPrimitiveText::SetFont(std::string_view family, bool bold, bool italic) {
    const ResolvedFont font = ResolveFont(family, bold, italic);
    m_fontFile = font.file.empty() ? std::string(family) : font.file;
    // A file that cannot be read leaves osgText's built-in font: the text still shows.
    SetTextFont(*m_text, osgText::readRefFontFile(m_fontFile).get());
}

void ZEPPrimitiveText::SetText(std::string_view text) {
    // A measure's label is given its text at every update: the same text keeps its layout, and
    // osgText is not asked to decode and compare it again.
    if (text == m_string)
        return;
    // The copy is complete before m_string changes, so the argument may be a view into m_string
    // itself.
    m_string = std::string(text);
    SetTextCharacters(*m_text, m_string);
}

void ZEPPrimitiveText::SetCharacterSize(double size, double aspectRatio) {
    // The unscaled size is stored, so GetCharacterSize answers what was asked for and repeated
    // calls do not shrink the text: 20 pixels are kept as 20 and drawn as 14.
    m_characterSize = size;
    m_aspectRatio = aspectRatio;
    const double shown = m_sizeInModelUnits ? size : size * m_screenSizeFactor;
    m_text->setCharacterSize(static_cast<float>(shown), static_cast<float>(aspectRatio));
}

void ZEPPrimitiveText::SetAlignment(int code) {
    // The code is recorded even when it is not applied: after 20, GetAlignment answers 20 while
    // the text keeps its former alignment.
    m_alignment = code;
    if (code >= 0 && code <= 14)
        m_text->setAlignment(static_cast<osgText::Text::AlignmentType>(code));
    else if (code == 15)
        m_text->setAlignment(osgText::Text::LEFT_BASE_LINE);
}

void ZEPPrimitiveText::SetRotation(double degrees) {
    m_rotation = degrees;
    if (m_screenAligned)
        m_text->setRotation(ScreenRotation(degrees));
}

void ZEPPrimitiveText::SetShowBox(bool show) {
    m_text->setDrawMode(show ? osgText::Text::TEXT | osgText::Text::BOUNDINGBOX : osgText::Text::TEXT);
}

void ZEPPrimitiveText::SetOnTop(bool onTop) {
    m_onTop = onTop;
    osg::StateSet* stateSet = m_text->getOrCreateStateSet();
    if (onTop) {
        // The hint chooses a render bin of its own, so the bin details must be set after it. Bin
        // 101 is drawn after the lower-numbered bins, and with the depth test off the model cannot
        // cover the label.
        stateSet->setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
        stateSet->setRenderBinDetails(101, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
        stateSet->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    } else {
        stateSet->setRenderBinDetails(9, "DepthSortedBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    }
}

// --- Colour and opacity ----------------------------------------------------------------------

void ZEPPrimitiveText::ApplyMaterialBlock(const MaterialBlock& block) {
    // The record takes the whole block, but a text shows only its diffuse colour and opacity.
    AppliedRecord().SetMaterial(block);
    SetTextColour(block.diffuse, block.opacity);
    if (GetDrawable() != nullptr)
        ApplyBlending();
}

void ZEPPrimitiveText::ApplyOpacity(double opacity) {
    AppliedRecord().opacity = opacity;
    SetTextColour(AppliedRecord().diffuse, opacity);
    if (GetDrawable() != nullptr)
        ApplyBlending();
}

void ZEPPrimitiveText::ApplySelected(bool selected) {
    const double opacity = AppliedRecord().opacity;
    // The record keeps its diffuse colour during selection, which is how deselecting finds the
    // former colour again.
    SetTextColour(selected ? Vec3d(1.0, 0.6, 0.6) : AppliedRecord().diffuse, opacity);
}

void ZEPPrimitiveText::SetColor(const Vec3d& colour, double highlight, int view) {
    const int current = SceneView();
    if (view == current)
        SetTextColour(colour, GetViewRecord(view).opacity);
    // A change to the common view shows at once when the current view follows it. The opacity is
    // still taken from the current view's record.
    if (view == CommonView && current != CommonView && FollowsCommonView(current))
        SetTextColour(colour, GetViewRecord(current).opacity);
    ZEPPrimitive::SetColor(colour, highlight, view);
}

void ZEPPrimitiveText::SetOpacity(double opacity, int view, int filter) {
    if (filter > FilterParts)
        return;
    const int current = SceneView();
    // Only the alpha of the present colour is replaced, so a selected label keeps its selection
    // colour while its opacity changes.
    const auto apply = [this, opacity] {
        AppliedRecord().opacity = opacity;
        if (GetDrawable() != nullptr)
            ApplyBlending();
        osg::Vec4 colour = m_text->getColor();
        colour.a() = static_cast<float>(opacity);
        m_text->setColor(colour);
    };
    ViewRecord& record = GetViewRecord(view);
    record.opacity = opacity;
    if (view == current)
        apply();
    // An opacity set for one view detaches it from the common view; later changes to the common
    // opacity pass it by.
    if (view != CommonView) {
        record.followsCommon = false;
        return;
    }
    // A common opacity is copied into the record of each view that still follows, and shown at
    // once if one of them is current.
    for (auto& [otherView, other] : ViewRecords()) {
        if (otherView == CommonView || !other.followsCommon)
            continue;
        other.opacity = opacity;
        if (otherView == current)
            apply();
    }
}

// --- Placement and bounds --------------------------------------------------------------------

osg::Node* ZEPPrimitiveText::BuildNode() {
    return ZEPPrimitive::BuildNode();
}

void ZEPPrimitiveText::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (!rebuildGeometry && !stateChanged)
        return;
    // Only the position goes into the transform; turning the label is left to osgText, so the
    // bounds must work that turn out themselves.
    GetTransform()->setMatrix(osg::Matrixd::translate(GetPosition()));
    UpdateBoundingSpheres();
}

double ZEPPrimitiveText::PixelSize() const {
    const ZEPContainer* container = GetContainer();
    // A viewport height of 0 would divide by zero, so the factor is 1 then. Otherwise a focal
    // height of 2.0 over 500 pixels gives 0.004 model units per pixel.
    if (container == nullptr || container->GetCameraState().viewportHeight == 0)
        return 1.0;
    const ViewportState& camera = container->GetCameraState();
    return camera.focalHeight / camera.viewportHeight;
}

const osg::Matrixd& ZEPPrimitiveText::ToTextMatrix() const {
    // The text's matrix changes with its layout and placement only, not at every update.
    const osg::Matrixd& matrix = m_text->getMatrix();
    const osg::Quat& rotation = m_text->getRotation();
    if (!m_toTextKnown || matrix != m_toTextFrom || rotation != m_toTextRotation) {
        // osgText's box already includes the text's matrix. The inverse takes it back to layout
        // coordinates, and the text's own rotation is then put on again.
        m_toText = osg::Matrixd::inverse(matrix) * osg::Matrixd::rotate(rotation);
        // Copies are needed: the text changes its matrix in place, and a kept reference would
        // compare equal to itself every time.
        m_toTextFrom = matrix;
        m_toTextRotation = rotation;
        m_toTextKnown = true;
    }
    return m_toText;
}

void ZEPPrimitiveText::UpdateBoundingSpheres() {
    ClearBoundingSpheres();
    const osg::BoundingBox& box = m_text->getBoundingBox();
    const osg::Matrixd& toText = ToTextMatrix();
    // Only a label that faces the viewer depends on the camera; one lying in the model keeps its
    // own plane.
    const bool turned = m_screenAligned && GetContainer() != nullptr;
    osg::Matrixd camera;
    if (turned) {
        const EulerParameters& e = GetContainer()->GetCameraState().rotation;
        camera = osg::Matrixd::rotate(osg::Quat(e[1], e[2], e[3], e[0]));
    }
    const double pixel = m_sizeInModelUnits ? 1.0 : PixelSize();
    // The text is flat, so the four corners of its rectangle bound it.
    const Vec3d corners[4] = {
        Vec3d(box.xMin(), box.yMin(), box.zMin()), Vec3d(box.xMax(), box.yMax(), box.zMax()),
        Vec3d(box.xMin(), box.yMax(), box.zMin()), Vec3d(box.xMax(), box.yMin(), box.zMin())};
    for (const Vec3d& corner : corners) {
        // The order matters: text coordinates, camera turn, pixel scale, and the position last, so
        // that it is neither turned nor scaled. At 0.004 units per pixel, a corner at (50, 0, 0)
        // of an unturned label at (1, 0, 0) ends at (1.2, 0, 0).
        Vec3d point = toText.preMult(corner);
        if (turned)
            point = camera.preMult(point);
        if (!m_sizeInModelUnits)
            point *= pixel;
        BoundingSphere sphere;
        sphere.centre = point + GetPosition();
        AddBoundingSphere(sphere);
    }
}

std::array<double, 2> ZEPPrimitiveText::GetExtent() const {
    const osg::BoundingBox& box = m_text->getBoundingBox();
    if (m_sizeInModelUnits)
        return {box.xMax() - box.xMin(), box.yMax() - box.yMin()};
    const osg::Matrixd& toText = ToTextMatrix();
    const Vec3d low = toText.preMult(Vec3d(box.xMin(), box.yMin(), box.zMin()));
    const Vec3d high = toText.preMult(Vec3d(box.xMax(), box.yMax(), box.zMax()));
    const double pixel = PixelSize();
    // A rotation can put the high corner below or left of the low one, hence the absolute values.
    // A text of 100 by 20 pixels turned by 90 degrees has its high corner at (-20, 100) from the
    // low one, so its width is 20 pixels and its height 100.
    return {std::abs(high.x() - low.x()) * pixel, std::abs(high.y() - low.y()) * pixel};
}

} // namespace ZEP
