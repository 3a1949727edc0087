#pragma once
// Writes a rendered image (the camera recorders' pictures) to a file whose format follows the
// extension: "png" PNG, "jpg" and "jpeg" JPEG (the encoder's default quality), "tif" and "tiff"
// TIFF, "bmp" BMP, "gif" GIF (a palette of at most 256 colours chosen for the image), in any
// letter case. The file holds the image's top row first and no alpha channel, whatever the
// image's pixel format (RGB or RGBA bytes, the bottom row first as rendered), unless the alpha is
// asked to be kept: a PNG or TIFF of an RGBA image is then RGBA (the other formats have none).

#include <string_view>

namespace osg {
class Image;
}

namespace ZEP {

inline constexpr const char* ImageWriteFailure = "Failed to save image data to file.";

// Null when the file was written; ImageWriteFailure for an extension outside the list (an empty
// one, or one with a leading dot, included: nothing is written then) and for a file that could not
// be written (missing folder, no access, a full disk, a name that is no regular file such as a
// link to a device). The picture is written whole beside the file and renamed over it, so a
// failure leaves neither an empty nor a partial picture, and an earlier file of the name stays as
// it was; a symbolic link keeps pointing at the file it names. `path` is UTF-8; `extension`
// comes without the dot.
const char* WriteImageFile(const osg::Image& image, std::string_view path, std::string_view extension,
                           bool keepAlpha = false);

} // namespace ZEP
