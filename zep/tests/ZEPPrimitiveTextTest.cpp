// The text primitives and the font table without a GL context: every family resolves to an
// installed file of the right face, and the osgText state that the alignment, size, rotation,
// selection, drawing order and opacity turn into.

#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/primitives/ZEPFontTable.h"
#include "zep/primitives/ZEPProjectionOverlayText.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/MatrixTransform>
#include <osg/Projection>
#include <osgText/Font>
#include <osgText/Text>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

using namespace ZEP;

namespace {

// A label as the reference frames make their axis letters, with the arguments a case varies.
struct Label {
    std::string family = "Arial";
    double size = 0.1;
    // Code 15 is the left end of the base line, see the alignment cases below.
    int alignment = 15;
    // The size counts in units of the model when this is true and in screen units otherwise, which
    // also changes how the height is derived.
    bool modelUnits = true;
    bool screenAligned = true;
    bool bold = false;
    bool italic = false;
    double rotation = 0.0;
    bool onTop = false;
};

struct LabelScene {
    // Comes before the text so that it outlives it.
    ZEPContainer container;
    std::unique_ptr<ZEPPrimitiveText> text;
    // View 1 is the common view; another number lets a test watch a view that follows it or goes
    // its own way.
    explicit LabelScene(const Label& label, int view = 1) {
        // The view is set before the text is built, because nothing here tells the text its view
        // separately.
        container.SetCurrentView(view);
        text = std::make_unique<ZEPPrimitiveText>(&container, nullptr, label.family, Vec3d(0.2, 0.4, 0.6),
                                                  1.0, 128, label.size, Vec3d(1, 2, 3), label.alignment,
                                                  label.modelUnits, label.screenAligned, "x", true, 1.0,
                                                  label.bold, label.italic, label.rotation, label.onTop);
    }
    osgText::Text& Text() const { return *text->GetText(); }
};

// Only the last part of the path is compared, as the directory of the fonts differs from one
// system to another.
std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// --- The font table --------------------------------------------------------------------------

TEST(FontTable, EveryFamilyAndStyleResolvesToAnInstalledFileOfItsFamily) {
    // Adding or removing a family means changing this count as well.
    ASSERT_EQ(GetFontTable().size(), 8u);
    for (const FontTableRow& row : GetFontTable()) {
        for (int style = 0; style < 4; ++style) {
            // Bit 0 stands for bold and bit 1 for italic, so 0 is regular, 1 bold, 2 italic and 3
            // both. The styles of a row must be listed in this order, since the same number
            // indexes them below.
            const bool bold = (style & 1) != 0;
            const bool italic = (style & 2) != 0;
            SCOPED_TRACE(std::string(row.family) + " bold " + std::to_string(bold) + " italic " +
                         std::to_string(italic));
            const ResolvedFont font = ResolveFont(row.family, bold, italic);
            EXPECT_TRUE(std::filesystem::path(font.file).is_absolute()) << font.file;
            EXPECT_TRUE(std::filesystem::is_regular_file(font.file)) << font.file;
            // An existing file alone proves little, because fontconfig answers with some other
            // font when a family is missing. Comparing the family and style that came back shows
            // that the intended font is installed.
            EXPECT_EQ(font.family, row.installedFamily);
            EXPECT_EQ(font.style, row.styles[style]);
        }
    }
}

TEST(FontTable, FamiliesAndTheFacesTheyDrawWith) {
    struct Case {
        const char* family;
        bool bold;
        bool italic;
        const char* file;
    };
    // Different requests may share a file: Tahoma in italic and Trebuchet MS in regular both end
    // at DejaVuSans.ttf. A style that a family lacks is dropped, so bold italic Tahoma keeps only
    // the bold.
    const Case cases[] = {
        {"Times New Roman", true, true, "LiberationSerif-BoldItalic.ttf"},
        {"Arial", false, false, "LiberationSans-Regular.ttf"},
        {"Courier New", false, true, "LiberationMono-Italic.ttf"},
        {"Calibri", true, false, "Carlito-Bold.ttf"},
        {"Verdana", true, true, "DejaVuSans-BoldOblique.ttf"},
        // No italic of its own: the upright face.
        {"Tahoma", false, true, "DejaVuSans.ttf"},
        {"Tahoma", true, true, "DejaVuSans-Bold.ttf"},
        // Only a regular face.
        {"Microsoft Sans Serif", true, true, "DejaVuSans.ttf"},
        {"Trebuchet MS", false, false, "DejaVuSans.ttf"},
        // A family the table does not know is asked as written.
        {"Liberation Mono", true, false, "LiberationMono-Bold.ttf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileName(ResolveFont(c.family, c.bold, c.italic).file), c.file) << c.family;
    EXPECT_EQ(FileName(GetOverlayFontFile()), "LiberationSans-Regular.ttf");
}

TEST(FontTable, NamesAreComparedWithTheirCase) {
    EXPECT_NE(FindFontFamily("Arial"), nullptr);
    // The lookup wants the exact name: neither another case nor a trailing space is forgiven, and
    // an unknown name gives null.
    EXPECT_EQ(FindFontFamily("arial"), nullptr);
    EXPECT_EQ(FindFontFamily("Arial "), nullptr);
    // Whatever fontconfig makes of a name it does not know, a file comes back.
    EXPECT_TRUE(std::filesystem::is_regular_file(ResolveFont("No Such Family", false, false).file));
}

// --- The label ---------------------------------------------------------------------------------

TEST(PrimitiveText, LoadsTheFontFileOfItsFamilyAndStyle) {
    Label label;
    label.family = "Verdana";
    label.bold = label.italic = true;
    LabelScene scene(label);
    EXPECT_EQ(FileName(scene.text->GetFontFile()), "DejaVuSans-BoldOblique.ttf");
    ASSERT_NE(scene.Text().getFont(), nullptr);
    // The font object's own file name is compared with the resolved path, which shows that osgText
    // loaded this very file and did not stay with a default font.
    EXPECT_EQ(scene.Text().getFont()->getFileName(), scene.text->GetFontFile());

    // The lower-case name is not in the table. The expected file is taken from ResolveFont and not
    // written out, because it depends on the fontconfig setup of the system.
    label.family = "arial";
    label.bold = label.italic = false;
    LabelScene lower(label);
    EXPECT_EQ(lower.text->GetFontFile(), ResolveFont("arial", false, false).file);
    EXPECT_NE(lower.Text().getFont(), nullptr);
}

TEST(PrimitiveText, AlignmentCodes) {
    struct Case {
        int code;
        osgText::Text::AlignmentType expected;
    };
    const Case cases[] = {
        {0, osgText::Text::LEFT_TOP},
        {4, osgText::Text::CENTER_CENTER},
        {14, osgText::Text::RIGHT_BOTTOM_BASE_LINE},
        {15, osgText::Text::LEFT_BASE_LINE},
        // Not a code: the alignment before it stays.
        {16, osgText::Text::CENTER_CENTER},
        {-1, osgText::Text::CENTER_CENTER},
    };
    for (const Case& c : cases) {
        Label label;
        // Each scene starts centred, so a code that is not accepted shows up as CENTER_CENTER
        // still being in place.
        label.alignment = 4;
        LabelScene scene(label);
        scene.text->SetAlignment(c.code);
        EXPECT_EQ(scene.Text().getAlignment(), c.expected) << c.code;
        // The getter returns the code as it was given, even one that had no effect: after 16 it
        // says 16 while the text itself stays centred.
        EXPECT_EQ(scene.text->GetAlignment(), c.code);
    }
    Label label;
    label.alignment = 15;
    // Checks that the constructor applies the code too, and not only SetAlignment.
    EXPECT_EQ(LabelScene(label).Text().getAlignment(), osgText::Text::LEFT_BASE_LINE);
}

TEST(PrimitiveText, CharacterSizes) {
    struct Case {
        double size;
        bool modelUnits;
        float expected;
        osgText::Text::CharacterSizeMode mode;
    };
    // A size in screen units is drawn at 0.7 of its value, so 10 becomes a height of 7; a size in
    // model units is taken as it is.
    const Case cases[] = {
        {10.0, false, 7.0f, osgText::Text::SCREEN_COORDS},
        {10.0, true, 10.0f, osgText::Text::OBJECT_COORDS},
        {0.1, true, 0.1f, osgText::Text::OBJECT_COORDS},
    };
    for (const Case& c : cases) {
        Label label;
        label.size = c.size;
        label.modelUnits = c.modelUnits;
        LabelScene scene(label);
        EXPECT_FLOAT_EQ(scene.Text().getCharacterHeight(), c.expected) << c.size;
        EXPECT_EQ(scene.Text().getCharacterSizeMode(), c.mode);
        // The getter gives the size as asked for, without the factor of 0.7.
        EXPECT_DOUBLE_EQ(scene.text->GetCharacterSize(), c.size);
        // The setter has to apply the same factor as the constructor: a screen size of 20 gives a
        // height of 14. The second argument is the aspect ratio of the characters.
        scene.text->SetCharacterSize(2.0 * c.size, 0.5);
        EXPECT_FLOAT_EQ(scene.Text().getCharacterHeight(), 2.0f * c.expected);
        EXPECT_FLOAT_EQ(scene.Text().getCharacterAspectRatio(), 0.5f);
    }
}

TEST(PrimitiveText, RotationTurnsOnlyScreenAlignedTexts) {
    Label label;
    label.rotation = 30.0;
    label.screenAligned = false;
    LabelScene flat(label);
    // The angle is remembered even where it has no effect, so the getter and the rotation of the
    // osgText object differ for a text lying in the xy plane.
    EXPECT_DOUBLE_EQ(flat.text->GetRotation(), 30.0);
    EXPECT_TRUE(flat.Text().getRotation().zeroRotation());
    EXPECT_EQ(flat.Text().getAxisAlignment(), osgText::Text::XY_PLANE);

    label.screenAligned = true;
    LabelScene turned(label);
    EXPECT_EQ(turned.Text().getAxisAlignment(), osgText::Text::SCREEN);
    double angle = 0.0;
    osg::Vec3d axis;
    turned.Text().getRotation().getRotate(angle, axis);
    // The quaternion's angle comes back through acos of a single-precision cosine.
    EXPECT_NEAR(angle, 30.0 * M_PI / 180.0, 1e-6);
    // The angle is given in degrees and turns the text about the z axis.
    EXPECT_NEAR(axis.z(), 1.0, 1e-6);
}

TEST(PrimitiveText, ColourFollowsTheRecordAndTheSelection) {
    // The label is shown in view 2, which has no settings of its own yet and so takes over those
    // of the common view.
    LabelScene scene(Label{}, 2);
    const float tolerance = 1e-6f;
    const osg::Vec4 colour = scene.Text().getColor();
    EXPECT_NEAR(colour.r(), 0.2f, tolerance);
    EXPECT_NEAR(colour.g(), 0.4f, tolerance);
    EXPECT_NEAR(colour.b(), 0.6f, tolerance);
    EXPECT_NEAR(colour.a(), 1.0f, tolerance);

    // This is the first value set for view 2 itself, and it detaches the view from the common one.
    scene.text->SetOpacity(0.5, 2, 0);
    scene.text->SetSelected(true, 2);
    // Selecting replaces the colour but leaves the alpha at the view's opacity of 0.5; deselecting
    // brings the recorded colour back.
    EXPECT_EQ(scene.Text().getColor(), osg::Vec4(1.0f, 0.6f, 0.6f, 0.5f));
    scene.text->SetSelected(false, 2);
    EXPECT_NEAR(scene.Text().getColor().r(), 0.2f, tolerance);
    EXPECT_NEAR(scene.Text().getColor().a(), 0.5f, tolerance);

    // A filter above 1 reaches no text.
    scene.text->SetOpacity(0.25, 2, 3);
    EXPECT_NEAR(scene.Text().getColor().a(), 0.5f, tolerance);
    // The common view's opacity reaches view 2 no more once view 2 is set on its own.
    scene.text->SetOpacity(0.8, 1, 0);
    EXPECT_NEAR(scene.Text().getColor().a(), 0.5f, tolerance);
    scene.text->SetColor(Vec3d(0, 1, 0), 1.0, 2);
    // The alpha stays at 0.5 although 1.0 was passed with the colour, because the opacity of the
    // view decides it.
    EXPECT_EQ(scene.Text().getColor(), osg::Vec4(0.0f, 1.0f, 0.0f, 0.5f));

    // In a view that follows the common one, the common opacity shows.
    LabelScene following(Label{}, 3);
    following.text->SetOpacity(0.4, 1, 0);
    EXPECT_NEAR(following.Text().getColor().a(), 0.4f, tolerance);
}

TEST(PrimitiveText, OnTopTextsDrawLastWithoutDepthTest) {
    struct Case {
        bool onTop;
        int bin;
        osg::StateAttribute::GLModeValue depthTest;
    };
    for (const Case& c :
         {Case{true, 101, osg::StateAttribute::OFF}, Case{false, 9, osg::StateAttribute::INHERIT}}) {
        Label label;
        label.onTop = c.onTop;
        LabelScene scene(label);
        osg::StateSet* stateSet = scene.Text().getStateSet();
        ASSERT_NE(stateSet, nullptr);
        EXPECT_EQ(stateSet->getBinNumber(), c.bin) << c.onTop;
        EXPECT_EQ(stateSet->getBinName(), "DepthSortedBin");
        // The number and name of the bin count only in this mode; a state set that inherits its
        // bin would ignore them.
        EXPECT_EQ(stateSet->getRenderBinMode(), osg::StateSet::USE_RENDERBIN_DETAILS);
        EXPECT_EQ(stateSet->getMode(GL_DEPTH_TEST), c.depthTest);
        EXPECT_EQ(stateSet->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
        EXPECT_EQ(stateSet->getMode(GL_BLEND), osg::StateAttribute::ON);
    }
}

TEST(PrimitiveText, PlacedAtItsPositionAtTheFirstUpdateWithItsExtentAround) {
    LabelScene scene(Label{});
    EXPECT_EQ(scene.text->BuildNode(), scene.text->GetTransform());
    EXPECT_TRUE(scene.text->GetTransform()->getMatrix().isIdentity());
    // An update with no flag set leaves the position waiting, although the constructor was already
    // given it. The second flag is what writes it into the transform.
    scene.text->Update(false, false, false);
    EXPECT_TRUE(scene.text->GetTransform()->getMatrix().isIdentity());
    scene.text->Update(false, true, false);
    EXPECT_EQ(scene.text->GetTransform()->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));

    const std::array<double, 2> extent = scene.text->GetExtent();
    // An "x" of height 0.1: narrower and lower than the character height, not empty.
    EXPECT_GT(extent[0], 0.02);
    EXPECT_LT(extent[0], 0.1);
    EXPECT_GT(extent[1], 0.02);
    EXPECT_LT(extent[1], 0.1);
    const std::vector<BoundingSphere> spheres = scene.text->GetBoundingSpheres(false, 0.0);
    // The spheres mark the four corners of the text and have no radius.
    ASSERT_EQ(spheres.size(), 4u);
    for (const BoundingSphere& sphere : spheres) {
        EXPECT_EQ(sphere.radius, 0.0);
        // Both sides are shorter than 0.1, so a corner is at most sqrt(0.1 * 0.1 + 0.1 * 0.1),
        // about 0.141, away from the anchor at the left end of the base line.
        EXPECT_LT((sphere.centre - Vec3d(1, 2, 3)).length(), 0.15);
    }
}

// A label given its text at every update: the same text keeps the laid-out glyphs (the vertex
// array is not written again), another text is laid out; an empty text replaces the glyphs the
// font was prepared with.
TEST(PrimitiveText, TheSameTextKeepsItsLayoutAnotherIsLaidOut) {
    LabelScene scene(Label{});
    osgText::Text& text = scene.Text();
    // The modified count of the coordinate array rises when the array is marked as written again,
    // so it tells whether a layout took place in between.
    const auto layouts = [&text] { return text.getCoords()->getModifiedCount(); };
    // Sets the state that the first case is compared with: the same text again must not lay
    // anything out.
    scene.text->SetText("Knee\n1.000000");
    const unsigned int laidOut = layouts();
    const osg::BoundingBox box = text.getBoundingBox();
    const struct {
        const char* text;
        bool laysOut;
    } cases[] = {
        {"Knee\n1.000000", false},
        {"Knee\n2.000000", true},
        {"Knee\n2.000000", false},
        {"Knee\n1.000000", true},
    };
    unsigned int count = laidOut;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        scene.text->SetText(c.text);
        EXPECT_EQ(scene.text->GetString(), c.text);
        // Both copies are checked: the string kept by the primitive and the one held by osgText.
        EXPECT_EQ(text.getText().createUTF8EncodedString(), c.text);
        EXPECT_EQ(layouts() != count, c.laysOut);
        // The count moves along with every case, so each is compared with the one just before it
        // and not with the start.
        count = layouts();
    }
    // Back at the first text: the same glyphs in the same place.
    EXPECT_EQ(text.getBoundingBox()._min, box._min);
    EXPECT_EQ(text.getBoundingBox()._max, box._max);

    // The text is passed to the constructor here, without a later SetText, and Label has no field
    // for it.
    for (const char* first : {"", "x"}) {
        SCOPED_TRACE(first);
        ZEPContainer container;
        ZEPPrimitiveText label(&container, nullptr, "Arial", Vec3d(0, 0, 0), 1.0, 128, 0.1, Vec3d(0, 0, 0),
                               15, true, true, first, true, 1.0, false, false, 0.0, false);
        EXPECT_EQ(label.GetText()->getText().createUTF8EncodedString(), first);
        EXPECT_EQ(label.GetString(), first);
    }
}

TEST(PrimitiveText, ScreenSizedExtentScalesWithTheFocalHeight) {
    Label label;
    label.size = 20.0;
    label.modelUnits = false;
    LabelScene scene(label);
    ViewportState camera;
    // The camera reaches the text through the container, and GetExtent has to use its current
    // state on each call, because nothing else is told of the change.
    camera.viewportHeight = 500;
    camera.focalHeight = 1.0;
    scene.container.SetCameraState(camera);
    const std::array<double, 2> small = scene.text->GetExtent();
    camera.focalHeight = 2.0;
    scene.container.SetCameraState(camera);
    const std::array<double, 2> large = scene.text->GetExtent();
    // Without this check an extent of zero would satisfy the two comparisons below.
    EXPECT_GT(small[1], 0.0);
    // A text of fixed screen size covers more of the model when the camera sees more of it: twice
    // the focal height over the same 500 pixels doubles both sides.
    EXPECT_NEAR(large[0], 2.0 * small[0], 1e-12);
    EXPECT_NEAR(large[1], 2.0 * small[1], 1e-12);
}

// --- The overlay text ------------------------------------------------------------------------

TEST(ProjectionOverlayText, ItsGeodesStayInBin101WhateverTheOpacity) {
    ZEPContainer container;
    container.SetCurrentView(1);
    ZEPProjectionOverlayText overlay(&container, nullptr, false);
    ASSERT_NE(overlay.GetBackGeode(), nullptr);
    // The values pass from translucent to opaque and back, as the opacity otherwise moves a leaf's
    // geodes between bins. The overlay must hold on to bin 101 through each change.
    for (double opacity : {0.5, 1.0, 0.2}) {
        overlay.SetOpacity(opacity, 1, 0);
        // The casts give both entries the same type, which the list needs for its element type to
        // be deduced.
        for (osg::Geode* geode : {static_cast<osg::Geode*>(overlay.GetGeode()),
                                  static_cast<osg::Geode*>(overlay.GetBackGeode())}) {
            EXPECT_EQ(geode->getStateSet()->getBinNumber(), 101) << opacity;
            EXPECT_EQ(geode->getStateSet()->getBinName(), "DepthSortedBin");
            EXPECT_EQ(geode->getStateSet()->getMode(GL_DEPTH_TEST), osg::StateAttribute::OFF);
        }
    }
    // The overlay enters the scene through its projection node, not through its transform as the
    // label does.
    EXPECT_EQ(overlay.GetNode(), static_cast<osg::Node*>(overlay.GetProjection()));
    // An absolute reference frame ignores the matrices above it, so moving the camera does not
    // move the overlay.
    EXPECT_EQ(overlay.GetTransform()->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
    EXPECT_EQ(overlay.GetText()->getText().createUTF8EncodedString(), "");
    overlay.SetText("No model loaded");
    EXPECT_EQ(overlay.GetText()->getText().createUTF8EncodedString(), "No model loaded");
    EXPECT_EQ(overlay.GetText()->getFont()->getFileName(), GetOverlayFontFile());
}

} // namespace
