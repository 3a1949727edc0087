#pragma once
// Reads an image file back through PIL (Debian's python3-pil, run by the system python3), an
// image reader independent of the writers under test: its format name, mode, size and RGB bytes
// (the top row first); and writes simple test pictures with it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace piltest {

struct PilImage {
    std::string format; // "PNG", "JPEG", "TIFF", "BMP", "GIF"
    std::string mode;   // "RGB", "RGBA", "P", ...
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // the image converted to RGB, rows top first

    // The RGB bytes of a pixel, (0, 0) the top left.
    const std::uint8_t* At(int x, int y) const {
        return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    }
};

// std::runtime_error when PIL cannot open the file.
inline PilImage ReadWithPil(const std::filesystem::path& file) {
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1])\n"
                               "print(im.format, im.mode, im.size[0], im.size[1])\n"
                               "print(im.convert('RGB').tobytes().hex())\n";
    const std::filesystem::path scriptFile = file.parent_path() / "pil_read.py";
    if (std::FILE* out = std::fopen(scriptFile.c_str(), "w")) {
        std::fputs(script.c_str(), out);
        std::fclose(out);
    }
    const std::string command = "/usr/bin/python3 '" + scriptFile.string() + "' '" + file.string() + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("python3 could not be started");
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        throw std::runtime_error("PIL could not open " + file.string() + ": " + text);
    PilImage image;
    char format[32] = {}, mode[32] = {};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%31s %31s %d %d\n%n", format, mode, &image.width, &image.height,
                    &consumed) != 4)
        throw std::runtime_error("unexpected PIL answer: " + text.substr(0, 200));
    image.format = format;
    image.mode = mode;
    const std::string hex = text.substr(consumed);
    image.rgb.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        image.rgb.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    if (image.rgb.size() != 3u * image.width * image.height)
        throw std::runtime_error("PIL gave " + std::to_string(image.rgb.size()) + " bytes");
    return image;
}

// Writes a picture of width × height through PIL, its left half (the first width / 2 columns)
// in one colour and the rest in another; the format follows the file's extension. Throws
// std::runtime_error when PIL fails.
inline void WriteHalvesWithPil(const std::filesystem::path& file, int width, int height,
                               const std::uint8_t (&left)[3], const std::uint8_t (&right)[3]) {
    auto colour = [](const std::uint8_t(&c)[3]) {
        return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
    };
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
                               "im = Image.new('RGB', (w, h), " +
                               colour(right) +
                               ")\n"
                               "im.paste(" +
                               colour(left) +
                               ", (0, 0, w // 2, h))\n"
                               "im.save(sys.argv[1])\n";
    const std::filesystem::path scriptFile = file.parent_path() / "pil_write.py";
    if (std::FILE* out = std::fopen(scriptFile.c_str(), "w")) {
        std::fputs(script.c_str(), out);
        std::fclose(out);
    }
    const std::string command = "/usr/bin/python3 '" + scriptFile.string() + "' '" + file.string() + "' " +
                                std::to_string(width) + " " + std::to_string(height) + " 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("PIL could not write " + file.string());
}

} // namespace piltest
