/*
 * Turns a family name and a style into an installed font file. ResolveFont first replaces a known
 * name and style through the constant table, then looks in a cache shared by all callers, and only
 * on a miss asks fontconfig through MatchFont. A mutex guards the cache.
 */
#include "zep/primitives/ZEPFontTable.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

namespace ZEP {

namespace {

constexpr FontStyle Regular{false, false};
constexpr FontStyle Bold{true, false};
constexpr FontStyle Italic{false, true};
constexpr FontStyle BoldItalic{true, true};
// The order is fixed by the index that ResolveFont computes, 1 for bold plus 2 for italic:
// regular, bold, italic, bold italic.
constexpr std::array<FontStyle, 4> AllStyles{Regular, Bold, Italic, BoldItalic};

// The serif, sans and monospaced families are drawn with the metric-compatible Liberation
// families, the humanist sans with Carlito (metric-compatible too), and the others with DejaVu
// Sans. "Microsoft Sans Serif" has only its regular face; "Tahoma" has no italic.
constexpr std::array<FontTableRow, 8> FontTable{{
    {"Times New Roman", "Liberation Serif", AllStyles},
    {"Microsoft Sans Serif", "DejaVu Sans", {Regular, Regular, Regular, Regular}},
    {"Arial", "Liberation Sans", AllStyles},
    {"Verdana", "DejaVu Sans", AllStyles},
    {"Courier New", "Liberation Mono", AllStyles},
    {"Calibri", "Carlito", AllStyles},
    {"Tahoma", "DejaVu Sans", {Regular, Bold, Regular, Bold}},
    {"Trebuchet MS", "DejaVu Sans", AllStyles},
}};

// Asks fontconfig for the best face of the family in the style.
ResolvedFont MatchFont(const std::string& family, FontStyle style) {
    // Stays empty, and is returned so, when fontconfig gives no pattern or no match.
    ResolvedFont resolved;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return resolved;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Fontconfig expects both substitutions before FcFontMatch: the configured rules first, then
    // defaults for what is still unset. The match is the closest font, so its family can differ
    // from the one asked.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return resolved;
    // The strings belong to the match pattern, so they are copied into the result before the
    // pattern is destroyed.
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch && text != nullptr)
        resolved.file = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch && text != nullptr)
        resolved.family = reinterpret_cast<const char*>(text);
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // Semibold and heavier count as bold, and an oblique face counts as italic. A face that
    // reports neither value counts as regular.
    resolved.style = {weight >= FC_WEIGHT_DEMIBOLD, slant != FC_SLANT_ROMAN};
    FcPatternDestroy(match);
    return resolved;
}

} // namespace

std::span<const FontTableRow> GetFontTable() {
    return FontTable;
}

const FontTableRow* FindFontFamily(std::string_view family) {
    for (const FontTableRow& row : FontTable)
        if (row.family == family)
            return &row;
    return nullptr;
}

ResolvedFont ResolveFont(std::string_view family, bool bold, bool italic) {
    std::string asked(family);
    FontStyle style{bold, italic};
    // Tahoma in italic has index 2 and becomes regular DejaVu Sans, the same cache key as regular
    // Verdana. The key is built after this replacement, so such requests share one answer.
    if (const FontTableRow* row = FindFontFamily(family)) {
        asked = row->installedFamily;
        style = row->styles[(bold ? 1 : 0) + (italic ? 2 : 0)];
    }
    static std::mutex mutex;
    static std::map<std::tuple<std::string, bool, bool>, ResolvedFont> answers;
    // The lock is held during the fontconfig query as well, so two threads cannot both ask for the
    // same key. An empty answer is kept like any other.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(asked, style.bold, style.italic);
    if (auto found = answers.find(key); found != answers.end())
        return found->second;
    return answers.emplace(key, MatchFont(asked, style)).first->second;
}

std::string GetOverlayFontFile() {
    return ResolveFont("Arial", false, false).file;
}

} // namespace ZEP
