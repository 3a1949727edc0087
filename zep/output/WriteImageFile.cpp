#include "zep/output/WriteImageFile.h"

#include "core/FileReplacement.h"

#include <osg/Image>
#include <osgDB/Registry>

#include <gif_lib.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace ZEP {

namespace {

enum class ImageFormat { None, Png, Jpeg, Tiff, Bmp, Gif };

ImageFormat FormatOf(std::string_view extension) {
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "png")
        return ImageFormat::Png;
    if (lower == "jpg" || lower == "jpeg")
        return ImageFormat::Jpeg;
    if (lower == "tif" || lower == "tiff")
        return ImageFormat::Tiff;
    if (lower == "bmp")
        return ImageFormat::Bmp;
    if (lower == "gif")
        return ImageFormat::Gif;
    return ImageFormat::None;
}

// The image's colours as packed RGB bytes (rows without gaps), the bottom row first as rendered;
// an alpha channel is dropped.
osg::ref_ptr<osg::Image> PlainRgb(const osg::Image& image) {
    const int width = image.s();
    const int height = image.t();
    const int source = image.getPixelFormat() == GL_RGBA ? 4 : 3;
    osg::ref_ptr<osg::Image> rgb = new osg::Image;
    rgb->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE, 1);
    for (int row = 0; row < height; ++row) {
        const unsigned char* from = image.data(0, row);
        unsigned char* to = rgb->data(0, row);
        for (int x = 0; x < width; ++x, from += source, to += 3)
            std::copy(from, from + 3, to);
    }
    return rgb;
}

// The file's bytes through OpenSceneGraph's plug-in of the extension; the PNG, JPEG, TIFF and
// BMP plug-ins write an image's last row (its top) first.
bool EncodeWithPlugin(const osg::Image& rgb, const char* extension, std::string& bytes) {
    osgDB::ReaderWriter* writer = osgDB::Registry::instance()->getReaderWriterForExtension(extension);
    if (writer == nullptr)
        return false;
    std::ostringstream out(std::ios::out | std::ios::binary);
    if (!writer->writeImage(rgb, out).success() || !out)
        return false;
    bytes = std::move(out).str();
    return !bytes.empty();
}

// The GIF encoder's output goes to the text it was opened with.
int AppendGifBytes(GifFileType* file, const GifByteType* data, int length) {
    static_cast<std::string*>(file->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// A GIF of one frame: the colours reduced to a palette of at most 256 entries (median cut), rows
// top first.
bool EncodeGif(const osg::Image& rgb, std::string& bytes) {
    const int width = rgb.s();
    const int height = rgb.t();
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The quantiser reads the channels apart, top row first.
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    for (int row = 0; row < height; ++row) {
        const unsigned char* from = rgb.data(0, height - 1 - row);
        for (int x = 0; x < width; ++x, from += 3) {
            const std::size_t at = static_cast<std::size_t>(row) * width + x;
            red[at] = from[0];
            green[at] = from[1];
            blue[at] = from[2];
        }
    }
    int colours = 256;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(width, height, &colours, red.data(), green.data(), blue.data(), indices.data(),
                          palette.data()) == GIF_ERROR)
        return false;
    int error = 0;
    GifFileType* file = EGifOpen(&bytes, AppendGifBytes, &error);
    if (file == nullptr)
        return false;
    ColorMapObject* map = GifMakeMapObject(256, palette.data());
    bool written = map != nullptr && EGifPutScreenDesc(file, width, height, 8, 0, map) == GIF_OK &&
                   EGifPutImageDesc(file, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int row = 0; written && row < height; ++row)
        written = EGifPutLine(file, indices.data() + static_cast<std::size_t>(row) * width, width) == GIF_OK;
    if (map != nullptr)
        GifFreeMapObject(map);
    written = EGifCloseFile(file, &error) == GIF_OK && written;
    return written;
}

} // namespace

const char* WriteImageFile(const osg::Image& image, std::string_view path, std::string_view extension,
                           bool keepAlpha) {
    const ImageFormat format = FormatOf(extension);
    if (format == ImageFormat::None || image.data() == nullptr || image.s() < 1 || image.t() < 1)
        return ImageWriteFailure;
    try {
        const bool alphaKept = keepAlpha && image.getPixelFormat() == GL_RGBA &&
                               (format == ImageFormat::Png || format == ImageFormat::Tiff);
        const osg::ref_ptr<osg::Image> rgb =
            alphaKept ? osg::ref_ptr<osg::Image>(new osg::Image(image, osg::CopyOp::DEEP_COPY_ALL))
                      : PlainRgb(image);
        // The picture is made whole in memory and then saved beside the file and renamed over it:
        // a write that fails (a full disk) leaves no empty or partial picture and the earlier
        // file of the name as it was.
        std::string bytes;
        bool encoded = false;
        switch (format) {
        case ImageFormat::Png:
            encoded = EncodeWithPlugin(*rgb, "png", bytes);
            break;
        case ImageFormat::Jpeg:
            encoded = EncodeWithPlugin(*rgb, "jpeg", bytes);
            break;
        case ImageFormat::Tiff:
            encoded = EncodeWithPlugin(*rgb, "tiff", bytes);
            break;
        case ImageFormat::Bmp:
            encoded = EncodeWithPlugin(*rgb, "bmp", bytes);
            break;
        case ImageFormat::Gif:
            encoded = EncodeGif(*rgb, bytes);
            break;
        case ImageFormat::None:
            break;
        }
        if (!encoded)
            return ImageWriteFailure;
        std::string reason;
        return ReplaceFileContents(path, bytes, reason) == FileReplaceResult::Done ? nullptr
                                                                                   : ImageWriteFailure;
    } catch (const std::exception&) {
        // Every failure of the codecs is the one failure text; the caller reports it.
        return ImageWriteFailure;
    }
}

} // namespace ZEP
