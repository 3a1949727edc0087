// The glyphs of the scene's texts in their fonts' glyph textures: every glyph lies wholly inside
// the image of its texture, so copying it in writes nothing past the image, also when a run of
// texts at many font resolutions fills texture after texture (as the charts' texts do).

#include "zep/primitives/ZEPGlyphPlacement.h"
#include "core/tests/DeathTestStyle.h"
#include "zep/primitives/ZEPFontTable.h"
#include "zep/primitives/ZEPPrimitiveText.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Image>
#include <osgDB/Options>
#include <osgDB/Registry>
#include <osgText/Font>
#include <osgText/Text>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// The resolutions, in order, that fill the first textures of a font: the small glyphs of the
// higher resolutions come to start rows at the bottom of a nearly full texture.
constexpr unsigned int kLowestResolution = 8;
constexpr unsigned int kHighestResolution = 64;

std::string Printable() {
    std::string characters;
    for (char c = 32; c <= 126; ++c)
        characters.push_back(c);
    return characters;
}

// A font of its own, outside osgDB's cache, so that no other text has filled its textures.
osg::ref_ptr<osgText::Font> FreshFont() {
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setObjectCacheHint(osgDB::Options::CACHE_NONE);
    return osgText::readRefFontFile(ResolveFont("Arial", false, false).file, options.get());
}

// Every printable glyph of the font at the resolution has its place, wholly inside the image of
// its texture: the glyphs that do not, one line each.
std::string GlyphsOutsideTheirTexture(osgText::Font& font, unsigned int resolution) {
    std::string outside;
    for (const char c : Printable()) {
        const std::string name = "'" + std::string(1, c) + "' at resolution " + std::to_string(resolution);
        osgText::Glyph* glyph = font.getGlyph(osgText::FontResolution(resolution, resolution), c);
        if (glyph == nullptr) {
            outside += name + ": no glyph\n";
            continue;
        }
        const osgText::Glyph::TextureInfo* info = glyph->getTextureInfo(osgText::GREYSCALE);
        const osg::Image* image = info != nullptr && info->texture != nullptr ? info->texture->getImage() : nullptr;
        if (image == nullptr) {
            outside += name + ": no place in a texture image\n";
            continue;
        }
        const int x = info->texturePositionX;
        const int y = info->texturePositionY;
        if (x < 0 || y < 0 || x + glyph->s() > image->s() || y + glyph->t() > image->t())
            outside += name + ": " + std::to_string(glyph->s()) + "x" + std::to_string(glyph->t()) + " at (" +
                       std::to_string(x) + ", " + std::to_string(y) + ") in " + std::to_string(image->s()) +
                       "x" + std::to_string(image->t()) + "\n";
    }
    return outside;
}

// The three ways a text is given new glyphs, each bringing the printable characters at a
// resolution in the font.
struct Way {
    const char* name;
    std::function<void(osgText::Text&, osgText::Font*, unsigned int)> give;
};

const std::vector<Way>& Ways() {
    static const std::vector<Way> ways = {
        {"characters",
         [](osgText::Text& text, osgText::Font* font, unsigned int resolution) {
             SetTextFont(text, font);
             SetTextFontResolution(text, resolution);
             SetTextCharacters(text, Printable());
         }},
        {"resolution",
         [](osgText::Text& text, osgText::Font* font, unsigned int resolution) {
             SetTextFont(text, font);
             SetTextCharacters(text, Printable());
             SetTextFontResolution(text, resolution);
         }},
        {"font",
         [](osgText::Text& text, osgText::Font* font, unsigned int resolution) {
             SetTextFontResolution(text, resolution);
             SetTextCharacters(text, Printable());
             SetTextFont(text, font);
         }},
    };
    return ways;
}

// Each way fills a font of its own over the resolutions; then the texts and the font are freed,
// and the process ends by its normal exit, the registry's teardown included. A glyph copied past
// its texture's image shows as the allocator's abort on the way.
TEST(GlyphPlacementDeathTest, TextsAtManyResolutionsKeepEveryGlyphInsideItsTexture) {
    const kiv_test::DeathTestStyle style("threadsafe");
    const auto fillAndFree = [] {
        std::string failures;
        for (const Way& way : Ways()) {
            osg::ref_ptr<osgText::Font> font = FreshFont();
            if (!font.valid()) {
                failures += std::string(way.name) + ": no font\n";
                continue;
            }
            std::vector<osg::ref_ptr<osgText::Text>> texts;
            for (unsigned int resolution = kLowestResolution; resolution <= kHighestResolution; ++resolution) {
                texts.push_back(new osgText::Text);
                way.give(*texts.back(), font.get(), resolution);
                const std::string outside = GlyphsOutsideTheirTexture(*font, resolution);
                if (!outside.empty())
                    failures += std::string(way.name) + ": " + outside;
            }
            // The run filled more than one texture, so the bottom rows of a full one were reached.
            if (font->getGlyphTextureList().size() < 2)
                failures += std::string(way.name) + ": a single texture\n";
        }
        std::fputs(failures.c_str(), stderr);
        std::fflush(stderr);
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(fillAndFree(), ::testing::ExitedWithCode(0), "") << "glyphs outside their textures";
}

TEST(GlyphPlacement, SceneLabelsAtManyResolutionsKeepEveryGlyphInsideItsTexture) {
    // The labels load their font through osgDB's cache: a cache emptied first gives them a font
    // of their own, as at the start of a run.
    osgDB::Registry::instance()->clearObjectCache();
    ZEPContainer container;
    std::vector<std::unique_ptr<ZEPPrimitiveText>> labels;
    std::string outside;
    for (unsigned int resolution = kLowestResolution; resolution <= kHighestResolution; ++resolution) {
        labels.push_back(std::make_unique<ZEPPrimitiveText>(
            &container, nullptr, "Arial", Vec3d(0.0, 0.0, 0.0), 1.0, static_cast<int>(resolution), 0.1,
            Vec3d(0.0, 0.0, 0.0), 15, true, true, "1.5", true, 1.0, false, false, 0.0, false));
        osgText::Font* font = labels.back()->GetText()->getFont();
        ASSERT_NE(font, nullptr);
        outside += GlyphsOutsideTheirTexture(*font, resolution);
    }
    EXPECT_EQ(outside, "");
    EXPECT_GT(labels.back()->GetText()->getFont()->getGlyphTextureList().size(), 1u);
    // Freeing the fonts (as the registry does at exit) finds their memory sound.
    labels.clear();
    osgDB::Registry::instance()->clearObjectCache();
}

} // namespace
