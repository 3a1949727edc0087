#pragma once
// The glyphs of the scene's texts, placed in the glyph textures of their fonts before osgText
// lays a text out.
//
// osgText (3.6) packs a font's glyphs into its textures row by row, and starts each new row on a
// step of four texels while it measures the room left from the end of the last row. Near the
// bottom of a full texture the step can push a small glyph (a margin of two texels) one or two
// rows below the texture's image, and copying the glyph then writes past the image's memory:
// the damage shows when the fonts are freed at exit. The fonts are shared through osgDB's
// cache, so every text drawn with a font and a resolution fills the same textures.
//
// Here a texture is asked for room as osgText asks, but a glyph is put only where all of it lies
// inside the texture; a texture that offered room it does not have is passed over for that glyph,
// and when no texture holds it a new one is started as osgText would start it. A glyph that
// already has its place is left as it is, so osgText finds every glyph of the text placed.

#include <osgText/Glyph>
#include <osgText/String>

#include <string>

namespace osgText {
class Font;
class Text;
} // namespace osgText

namespace ZEP {

// Places the glyphs of the characters in the font (null: osgText's default font) at the
// resolution, for the shader technique.
void PlaceGlyphs(osgText::Font* font, const osgText::FontResolution& resolution,
                 osgText::ShaderTechnique technique, const osgText::String& characters);

// The calls that bring a text new glyphs, each placing them first: the characters (UTF-8), the
// font, the font resolution.
void SetTextCharacters(osgText::Text& text, const std::string& utf8);
void SetTextFont(osgText::Text& text, osgText::Font* font);
void SetTextFontResolution(osgText::Text& text, unsigned int resolution);

} // namespace ZEP
