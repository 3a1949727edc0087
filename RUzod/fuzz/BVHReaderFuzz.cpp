// Fuzzes the BVH reader: any bytes must read, or fail with the reader's text.
#include "RUzod/dataio/CBVHReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kivano-fuzz-" + std::to_string(::getpid()) + ".bvh");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    RUzod::DataIO::CBVHReader reader(1, true);
    reader.Read(path.u16string());
    return 0;
}
