#include "zep/primitives/ZEPGlyphPlacement.h"

#include <OpenThreads/Mutex>
#include <OpenThreads/ScopedLock>
#include <osg/Texture>
#include <osgText/Font>
#include <osgText/Text>

#include <vector>

namespace ZEP {

namespace {

// The font's own lock over its glyph textures, the one osgText holds while it places a glyph.
struct FontLockAccess : osgText::Font {
    static OpenThreads::Mutex& Of(osgText::Font& font) { return font.*(&FontLockAccess::_glyphMapMutex); }
};

bool LiesInside(const osgText::GlyphTexture& texture, const osgText::Glyph& glyph, int x, int y) {
    return x >= 0 && y >= 0 && x + glyph.s() <= texture.getTextureWidth() &&
           y + glyph.t() <= texture.getTextureHeight();
}

// With the font locked: the first texture of the technique with room for the whole glyph, else
// a new texture set up from the font's hints.
void Place(osgText::Font& font, osgText::Glyph& glyph, osgText::ShaderTechnique technique) {
    for (const osg::ref_ptr<osgText::GlyphTexture>& texture : font.getGlyphTextureList()) {
        if (texture->getShaderTechnique() != technique)
            continue;
        int x = 0;
        int y = 0;
        if (texture->getSpaceForGlyph(&glyph, x, y) && LiesInside(*texture, glyph, x, y)) {
            texture->addGlyph(&glyph, x, y);
            return;
        }
    }
    osg::ref_ptr<osgText::GlyphTexture> texture = new osgText::GlyphTexture;
    texture->setShaderTechnique(technique);
    texture->setTextureSize(static_cast<int>(font.getTextureWidthHint()),
                            static_cast<int>(font.getTextureHeightHint()));
    texture->setFilter(osg::Texture::MIN_FILTER, font.getMinFilterHint());
    texture->setFilter(osg::Texture::MAG_FILTER, font.getMagFilterHint());
    texture->setMaxAnisotropy(font.getMaxAnisotropy());
    int x = 0;
    int y = 0;
    // A glyph larger than a whole texture stays unplaced: osgText then leaves it out with its
    // warning, as it does on its own.
    if (!texture->getSpaceForGlyph(&glyph, x, y) || !LiesInside(*texture, glyph, x, y))
        return;
    font.getGlyphTextureList().push_back(texture);
    texture->addGlyph(&glyph, x, y);
}

} // namespace

void PlaceGlyphs(osgText::Font* font, const osgText::FontResolution& resolution,
                 osgText::ShaderTechnique technique, const osgText::String& characters) {
    osg::ref_ptr<osgText::Font> active = font;
    if (!active)
        active = osgText::Font::getDefaultFont();
    if (!active)
        return;
    // The glyphs are made (or found) before the font is locked: making one locks it too.
    std::vector<osgText::Glyph*> glyphs;
    glyphs.reserve(characters.size());
    for (const unsigned int code : characters) {
        // A line break has no glyph in a laid-out text.
        if (code == '\n')
            continue;
        if (osgText::Glyph* glyph = active->getGlyph(resolution, code))
            glyphs.push_back(glyph);
    }
    OpenThreads::ScopedLock<OpenThreads::Mutex> lock(FontLockAccess::Of(*active));
    for (osgText::Glyph* glyph : glyphs)
        if (glyph->getTextureInfo(technique) == nullptr)
            Place(*active, *glyph, technique);
}

void SetTextCharacters(osgText::Text& text, const std::string& utf8) {
    const osgText::String characters(utf8, osgText::String::ENCODING_UTF8);
    PlaceGlyphs(text.getFont(), osgText::FontResolution(text.getFontWidth(), text.getFontHeight()),
                text.getShaderTechnique(), characters);
    text.setText(characters);
}

void SetTextFont(osgText::Text& text, osgText::Font* font) {
    PlaceGlyphs(font, osgText::FontResolution(text.getFontWidth(), text.getFontHeight()),
                text.getShaderTechnique(), text.getText());
    text.setFont(font);
}

void SetTextFontResolution(osgText::Text& text, unsigned int resolution) {
    PlaceGlyphs(text.getFont(), osgText::FontResolution(resolution, resolution), text.getShaderTechnique(),
                text.getText());
    text.setFontResolution(resolution, resolution);
}

} // namespace ZEP
