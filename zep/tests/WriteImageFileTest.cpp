// Image files by extension, read back by PIL: the format that each extension names in either
// letter case, the size, the pixels with the top row first (exact for the lossless formats,
// within the codec's error for JPEG and GIF), no alpha channel, no shear for rows whose byte
// length is no multiple of 4, and the one failure text for every other extension and for a file
// that cannot be written; a write that fails part-way (a file-size limit, a link to /dev/full)
// leaves the earlier file of the name whole and no part of the new one.

#include "zep/output/WriteImageFile.h"

#include "Kivlang/tests/RegistryTestSupport.h"
#include "zep/tests/PilImage.h"

#include <osg/Image>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// A picture that no flip, shear or channel swap leaves alone: red follows x, green follows y
// (counted from the top row), blue is constant. Red 8 (x mod 32) and green 8 y keep the colours on
// the 5-bit grid of the GIF quantiser and at most 256 of them, so that the palette holds them
// exactly; JPEG needs a smooth gradient, so `smooth` gives red 2x and green 6y instead.
osg::ref_ptr<osg::Image> Pattern(int width, int height, bool alpha, bool smooth) {
    osg::ref_ptr<osg::Image> image = new osg::Image;
    const GLenum format = alpha ? GL_RGBA : GL_RGB;
    image->allocateImage(width, height, 1, format, GL_UNSIGNED_BYTE, 1);
    const int channels = alpha ? 4 : 3;
    for (int row = 0; row < height; ++row) {
        const int fromTop = height - 1 - row; // the image's rows are bottom first
        unsigned char* p = image->data(0, row);
        for (int x = 0; x < width; ++x, p += channels) {
            p[0] = static_cast<unsigned char>(smooth ? 2 * x : 8 * (x % 32));
            p[1] = static_cast<unsigned char>(smooth ? 6 * fromTop : 8 * (fromTop % 32));
            p[2] = 64;
            if (alpha)
                p[3] = 7; // an alpha that would show as transparency if it were written
        }
    }
    return image;
}

// Pixels that no codec can squeeze much: bytes of a fixed linear congruential sequence.
osg::ref_ptr<osg::Image> Noise(int width, int height) {
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE, 1);
    std::uint32_t state = 12345u;
    unsigned char* p = image->data();
    for (int i = 0; i < width * height * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        p[i] = static_cast<unsigned char>(state >> 24);
    }
    return image;
}

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files larger than `bytes` cannot be written while it lives: a write past the limit fails with
// EFBIG (the signal the kernel sends with it is ignored), as it fails on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool IsSet() const { return m_set; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = SIG_DFL;
    bool m_set = false;
};

struct ExtensionCase {
    const char* extension;
    const char* pilFormat;
    // The largest difference per channel: 0 for lossless formats; JPEG's default quality keeps a
    // smooth gradient within 8; GIF's median-cut palette holds each of the at most 256 colours of
    // the 5-bit grid exactly.
    int tolerance;
    bool smooth;
};

class WriteImageFileTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder = registrytest::FreshFolder("kivano-image-file");
};

TEST_F(WriteImageFileTest, EachExtensionWritesItsFormatTopRowFirstWithoutAlphaOrShear) {
    const ExtensionCase cases[] = {
        {"png", "PNG", 0, false},   {"PNG", "PNG", 0, false}, {"jpg", "JPEG", 8, true},
        {"jpeg", "JPEG", 8, true},  {"JPG", "JPEG", 8, true}, {"tif", "TIFF", 0, false},
        {"tiff", "TIFF", 0, false}, {"bmp", "BMP", 0, false}, {"gif", "GIF", 0, false},
    };
    // 101 pixels: rows of 303 (RGB) bytes, no multiple of 4; 4-byte pixels as rendered with alpha.
    for (const bool alpha : {false, true}) {
        for (const ExtensionCase& c : cases) {
            SCOPED_TRACE(std::string(c.extension) + (alpha ? " RGBA" : " RGB"));
            const int width = 101, height = 7;
            const osg::ref_ptr<osg::Image> image = Pattern(width, height, alpha, c.smooth);
            const std::filesystem::path file =
                folder / (std::string("picture_") + (alpha ? "a" : "") + "." + c.extension);
            EXPECT_EQ(WriteImageFile(*image, file.string(), c.extension), nullptr);
            const piltest::PilImage read = piltest::ReadWithPil(file);
            EXPECT_EQ(read.format, c.pilFormat);
            EXPECT_TRUE(read.mode == "RGB" || read.mode == "P") << read.mode; // no alpha
            ASSERT_EQ(read.width, width);
            ASSERT_EQ(read.height, height);
            int worst = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned char* source = image->data(x, height - 1 - y);
                    for (int k = 0; k < 3; ++k)
                        worst = std::max(worst, std::abs(int(read.At(x, y)[k]) - int(source[k])));
                }
            EXPECT_LE(worst, c.tolerance);
        }
    }
}

TEST_F(WriteImageFileTest, KeptAlphaMakesRgbaPngAndTiffAndIsDroppedElsewhere) {
    const struct {
        const char* extension;
        bool alpha; // the image has an alpha channel
        bool keep;  // the writer is asked to keep it
        const char* mode;
    } cases[] = {{"png", true, true, "RGBA"}, {"tif", true, true, "RGBA"}, {"bmp", true, true, "RGB"},
                 {"jpg", true, true, "RGB"},  {"png", true, false, "RGB"}, {"png", false, true, "RGB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + (c.alpha ? " alpha" : "") + (c.keep ? " kept" : ""));
        const int width = 13, height = 5;
        const osg::ref_ptr<osg::Image> image = Pattern(width, height, c.alpha, true);
        const std::filesystem::path file = folder / (std::string("kept.") + c.extension);
        EXPECT_EQ(WriteImageFile(*image, file.string(), c.extension, c.keep), nullptr);
        const piltest::PilImage read = piltest::ReadWithPil(file);
        EXPECT_EQ(read.mode, c.mode);
        ASSERT_EQ(read.width, width);
        ASSERT_EQ(read.height, height);
        // Top row first whatever the channels.
        EXPECT_NEAR(read.At(0, 0)[1], 6 * 0, 8);
        EXPECT_NEAR(read.At(0, height - 1)[1], 6 * (height - 1), 8);
        EXPECT_NEAR(read.At(width - 1, 0)[0], 2 * (width - 1), 8);
    }
}

TEST_F(WriteImageFileTest, OtherExtensionsAndUnwritableFilesFailWithTheOneText) {
    const osg::ref_ptr<osg::Image> image = Pattern(16, 8, false, false);
    const struct {
        const char* name;
        const char* extension;
    } cases[] = {{"a.jpe", "jpe"},   {"a.webp", "webp"},       {"a.txt", "txt"},        {"noextension", ""},
                 {"a..png", ".png"}, {"missing/a.png", "png"}, {"missing/a.gif", "gif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / c.name;
        const char* failure = WriteImageFile(*image, file.string(), c.extension);
        ASSERT_NE(failure, nullptr);
        EXPECT_STREQ(failure, "Failed to save image data to file.");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(WriteImageFileTest, AWriteThatFailsPartWayLeavesTheEarlierFileAndNothingOfTheNewOne) {
    // 64 x 64 noise: some 12 KiB in every format, far beyond the limit of 2 KiB.
    const osg::ref_ptr<osg::Image> image = Noise(64, 64);
    const std::string earlier = "the earlier picture";
    for (const char* extension : {"png", "jpg", "tif", "bmp", "gif"}) {
        for (const bool deviceLink : {false, true}) {
            SCOPED_TRACE(std::string(extension) + (deviceLink ? " link to /dev/full" : " file-size limit"));
            const std::filesystem::path sub = folder / (std::string(extension) + (deviceLink ? "_link" : ""));
            std::filesystem::create_directories(sub);
            const std::filesystem::path file = sub / (std::string("picture.") + extension);
            if (deviceLink) {
                std::filesystem::create_symlink("/dev/full", file);
                EXPECT_STREQ(WriteImageFile(*image, file.string(), extension), ImageWriteFailure);
                EXPECT_TRUE(std::filesystem::is_symlink(file));
                EXPECT_EQ(std::filesystem::read_symlink(file), "/dev/full");
            } else {
                std::ofstream(file, std::ios::binary) << earlier;
                {
                    const FileSizeLimit limit(2048);
                    ASSERT_TRUE(limit.IsSet());
                    EXPECT_STREQ(WriteImageFile(*image, file.string(), extension), ImageWriteFailure);
                }
                EXPECT_EQ(Contents(file), earlier);
                // Without the limit the same picture is written whole.
                const std::filesystem::path whole = sub / (std::string("whole.") + extension);
                ASSERT_EQ(WriteImageFile(*image, whole.string(), extension), nullptr);
                EXPECT_GT(std::filesystem::file_size(whole), 2048u);
                std::filesystem::remove(whole);
            }
            // Nothing beside it: no temporary file is left.
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(sub))
                names.push_back(entry.path().filename().string());
            EXPECT_EQ(names, std::vector<std::string>{file.filename().string()});
        }
    }
}

} // namespace
