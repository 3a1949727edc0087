#pragma once
// Large C3D trials for the benchmarks of the reader and of the C3D input: 100 markers, 64 analog
// channels at 10 samples per frame. Trial(): integer data and the most frames a C3D header can
// number (65,535); RealTrial(): real data over 24,000 frames, a file of 100 MB. Each is written
// once into the temporary folder, frame by frame, and removed at exit.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace c3dbench {

inline constexpr int kPoints = 100;
inline constexpr int kChannels = 64;
inline constexpr int kSubSamples = 10;
inline constexpr int kFrames = 65535;

inline void PutShort(std::vector<unsigned char>& out, std::size_t at, int value) {
    out[at] = static_cast<unsigned char>(value & 0xFF);
    out[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline void PutFloat(std::vector<unsigned char>& out, std::size_t at, float value) {
    std::memcpy(&out[at], &value, 4); // Intel files on this little-endian machine
}

// One parameter record of the Intel format, its offset leading to the next.
inline void AddParameter(std::vector<unsigned char>& section, const std::string& name, int group, int type,
                         const std::vector<int>& dims, const std::vector<unsigned char>& values, bool last) {
    section.push_back(static_cast<unsigned char>(name.size()));
    section.push_back(static_cast<unsigned char>(group));
    section.insert(section.end(), name.begin(), name.end());
    const int offset = last ? 0 : static_cast<int>(2 + 2 + dims.size() + values.size() + 1);
    section.push_back(static_cast<unsigned char>(offset & 0xFF));
    section.push_back(static_cast<unsigned char>(offset >> 8));
    section.push_back(static_cast<unsigned char>(type));
    section.push_back(static_cast<unsigned char>(dims.size()));
    for (const int d : dims)
        section.push_back(static_cast<unsigned char>(d));
    section.insert(section.end(), values.begin(), values.end());
    section.push_back(0);
}

inline void AddGroup(std::vector<unsigned char>& section, const std::string& name, int id) {
    section.push_back(static_cast<unsigned char>(name.size()));
    section.push_back(static_cast<unsigned char>(id));
    section.insert(section.end(), name.begin(), name.end());
    section.push_back(3);
    section.push_back(0);
    section.push_back(0);
}

inline std::vector<unsigned char> Labels(const char* prefix, int count) {
    std::vector<unsigned char> out;
    for (int i = 0; i < count; ++i) {
        char label[24];
        std::snprintf(label, sizeof label, "%s%03d", prefix, i);
        out.insert(out.end(), label, label + 4);
    }
    return out;
}

// Writes a trial of `frames` frames, integer or real data: positions, residual and camera words
// and analog samples that vary with the frame.
inline void WriteTrial(const std::string& path, int frames, bool real) {
    std::vector<unsigned char> section = {1, 0x50, 0, 84};
    AddGroup(section, "POINT", -1);
    AddParameter(section, "LABELS", 1, -1, {4, kPoints}, Labels("P", kPoints), false);
    AddGroup(section, "ANALOG", -2);
    AddParameter(section, "LABELS", 2, -1, {4, kChannels}, Labels("A", kChannels), false);
    std::vector<unsigned char> scales(4 * kChannels), offsets(2 * kChannels);
    for (int c = 0; c < kChannels; ++c) {
        PutFloat(scales, 4 * static_cast<std::size_t>(c), 0.01f * static_cast<float>(c + 1));
        PutShort(offsets, 2 * static_cast<std::size_t>(c), c);
    }
    AddParameter(section, "SCALE", 2, 4, {kChannels}, scales, false);
    AddParameter(section, "OFFSET", 2, 2, {kChannels}, offsets, true);
    const std::size_t blocks = (section.size() + 511) / 512;
    section[2] = static_cast<unsigned char>(blocks);
    section.resize(blocks * 512, 0);

    std::vector<unsigned char> header(512, 0);
    header[0] = 2;
    header[1] = 0x50;
    PutShort(header, 2, kPoints);
    PutShort(header, 4, kChannels * kSubSamples);
    PutShort(header, 6, 1);
    PutShort(header, 8, frames);
    PutFloat(header, 12, real ? -0.1f : 0.1f);
    PutShort(header, 16, static_cast<int>(2 + blocks));
    PutShort(header, 18, kSubSamples);
    PutFloat(header, 20, 100.0f);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(section.data(), 1, section.size(), f);
    const std::size_t width = real ? 4 : 2;
    const std::size_t values = 4 * kPoints + kChannels * kSubSamples;
    std::vector<unsigned char> frame(width * values);
    for (int i = 0; i < frames; ++i) {
        for (std::size_t k = 0; k < values; ++k) {
            const int value = static_cast<int>((k * 7 * 2 + static_cast<std::size_t>(i)) % 4000) - 2000;
            if (real)
                PutFloat(frame, 4 * k, 0.1f * static_cast<float>(value));
            else
                PutShort(frame, 2 * k, value);
        }
        for (std::size_t p = 0; p < static_cast<std::size_t>(kPoints); ++p) {
            if (real)
                PutFloat(frame, 16 * p + 12, static_cast<float>(0x0102));
            else
                PutShort(frame, 8 * p + 6, 0x0102);
        }
        std::fwrite(frame.data(), 1, frame.size(), f);
    }
    std::fclose(f);
}

// A trial file in the temporary folder, removed at exit.
struct TrialFile {
    std::string path;
    TrialFile(const char* name, int frames, bool real) {
        const char* tmp = std::getenv("TMPDIR");
        path = (std::filesystem::path(tmp ? tmp : "/tmp") /
                ("kivano-c3d-bench-" + std::string(name) + "-" + std::to_string(::getpid()) + ".c3d"))
                   .string();
        WriteTrial(path, frames, real);
    }
    ~TrialFile() { std::filesystem::remove(path); }
};

inline const TrialFile& Trial() {
    static const TrialFile trial("int", kFrames, false);
    return trial;
}

inline constexpr int kRealFrames = 24000;

inline const TrialFile& RealTrial() {
    static const TrialFile trial("real", kRealFrames, true);
    return trial;
}

} // namespace c3dbench
