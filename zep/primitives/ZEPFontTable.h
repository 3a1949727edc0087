#pragma once
// The fonts of the scene's texts. A model names a font by family ("FontName": "Arial", "Times
// New Roman", ...) with bold and italic switches; the font table says which installed family
// serves each known name and which styles that name really has, and fontconfig finds the file.
// A family the table does not know is asked of fontconfig as written.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace ZEP {

// One style of a family as it is drawn.
struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool operator==(const FontStyle&) const = default;
};

// A family name that models use, the installed family that draws it, and the style drawn for
// each style asked: regular, bold, italic, bold italic. (Some families have no italic, or no
// bold, of their own: those styles fall back to the ones the family has.)
struct FontTableRow {
    std::string_view family;
    std::string_view installedFamily;
    std::array<FontStyle, 4> styles;
};

// The rows in their order; names are compared exactly, case included.
std::span<const FontTableRow> GetFontTable();
// The row of a family, null when the table does not know it.
const FontTableRow* FindFontFamily(std::string_view family);

// A font file as fontconfig chose it: the absolute path, and the family and style of the face
// in it. The path is empty when fontconfig knows no font at all.
struct ResolvedFont {
    std::string file;
    std::string family;
    FontStyle style;
};

// The installed file that draws the family in the asked style: a known family through its row,
// any other name as written. Answers are kept, so each family and style asks fontconfig once.
ResolvedFont ResolveFont(std::string_view family, bool bold, bool italic);
// The file of the screen texts over the view: the sans family, regular.
std::string GetOverlayFontFile();

} // namespace ZEP
