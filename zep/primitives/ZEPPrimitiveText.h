#pragma once
// ZEP::ZEPPrimitiveText: a label placed in the model: the axis letters of reference frames, the
// values of kinematic measures, the labels of vectors and lines, the texts of charts. It draws
// with osgText in the font of a family (ZEPFontTable.h); its colour is the text's own colour,
// not a material, taken from the display record of the current view.
//
// The size is in model units, or in screen pixels (then scaled by 0.7). A screen-aligned label
// turns to face the viewer and may be rotated about the screen normal; an on-top label draws
// after everything else, through the model.

#include "zep/primitives/ZEPPrimitive.h"

#include <osg/Matrixd>
#include <osg/Quat>

#include <array>
#include <string>
#include <string_view>

namespace osgText {
class Text;
}

namespace ZEP {

class ZEPPrimitiveText : public ZEPPrimitive {
public:
    // The alignment codes 0 to 14 are osgText's (0 left top ... 14 right bottom base line);
    // 15 is the left base line (9); any other code leaves the alignment as it is.
    ZEPPrimitiveText(ZEPContainer* container, ZEPCompositeObject* parent, std::string_view family,
                     const Vec3d& colour, double highlight, int fontResolution, double characterSize,
                     const Vec3d& position, int alignment, bool sizeInModelUnits, bool screenAligned,
                     std::string_view text, bool part, double aspectRatio, bool bold, bool italic,
                     double rotation, bool onTop);
    ~ZEPPrimitiveText() override;

    // --- The primitive's operations, for a text ----------------------------------------------
    // Colours the text (colour, opacity of the view) when the view is shown, then as a primitive.
    void SetColor(const Vec3d& colour, double highlight, int view) override;
    // Filters 0 and 1 only; in the view shown, the alpha of the present colour becomes the opacity.
    void SetOpacity(double opacity, int view, int filter) override;
    // Answers the transform; the position follows at the next Update.
    osg::Node* BuildNode() override;
    // With RebuildGeometry or StateChanged: places the text at its position and recomputes the
    // four corner spheres.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // Four spheres of radius 0 at the corners of the text as the view shows it.
    void UpdateBoundingSpheres() override;
    void ApplyMaterialBlock(const MaterialBlock& block) override;
    void ApplyOpacity(double opacity) override;
    // A selected text draws in (1, 0.6, 0.6).
    void ApplySelected(bool selected) override;

    // --- The text's own operations -----------------------------------------------------------
    // The text in UTF-8; the same text as now leaves the laid-out text alone.
    void SetText(std::string_view text);
    // The size in model units, or in pixels (then times 0.7), and the width to height ratio.
    void SetCharacterSize(double size, double aspectRatio);
    // Degrees about the screen normal; stored always, shown only while the text is screen-aligned.
    void SetRotation(double degrees);
    // Draws the text's box around it.
    void SetShowBox(bool show);
    // The width and height of the text in model units.
    std::array<double, 2> GetExtent() const;
    // Loads the family's font in the style (ZEPFontTable.h).
    void SetFont(std::string_view family, bool bold, bool italic);
    void SetAlignment(int code);
    void SetOnTop(bool onTop);

    osgText::Text* GetText() const;
    const std::string& GetString() const { return m_string; }
    // The absolute path of the font file, or the family name when no file was found.
    const std::string& GetFontFile() const { return m_fontFile; }
    int GetAlignment() const { return m_alignment; }
    double GetCharacterSize() const { return m_characterSize; }
    double GetAspectRatio() const { return m_aspectRatio; }
    double GetRotation() const { return m_rotation; }
    bool IsScreenAligned() const { return m_screenAligned; }
    bool IsSizeInModelUnits() const { return m_sizeInModelUnits; }
    bool IsOnTop() const { return m_onTop; }
    bool IsBold() const { return m_bold; }
    int GetFontResolution() const { return m_fontResolution; }

private:
    int SceneView() const;
    void SetTextColour(const Vec3d& colour, double opacity);
    // Pixels to model units at the camera's focal plane (1 without a container).
    double PixelSize() const;
    // From the text's own coordinates to the label's, turned by the text's rotation; kept while
    // the text's matrix and rotation stay.
    const osg::Matrixd& ToTextMatrix() const;

    osg::ref_ptr<osgText::Text> m_text;
    double m_characterSize;
    double m_aspectRatio;
    std::string m_string;
    std::string m_fontFile;
    bool m_screenAligned = false;
    int m_fontResolution;
    int m_alignment = 0;
    bool m_sizeInModelUnits = false;
    int m_backdrop = 9;
    bool m_bold;
    double m_screenSizeFactor = 0.7;
    double m_rotation = 0.0;
    bool m_onTop = false;
    mutable osg::Matrixd m_toText;
    mutable osg::Matrixd m_toTextFrom;
    mutable osg::Quat m_toTextRotation;
    mutable bool m_toTextKnown = false;
};

} // namespace ZEP
