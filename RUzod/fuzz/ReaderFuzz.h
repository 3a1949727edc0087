#pragma once
// What the motion-capture reader fuzz targets share: the input written to a file of the process's
// own (the readers open files by name), then opened and read in full with a reader whose messages
// go nowhere.

#include "RUzod/dataio/c3dreader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>

namespace ruzodfuzz {

template <class Reader> int ReadInput(const std::uint8_t* data, std::size_t size, const char* extension) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("kivano-fuzz-" + std::to_string(::getpid()) + extension))
            .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    static std::ostream nowhere(nullptr);
    Reader reader;
    reader.SetMessageStream(&nowhere);
    if (reader.OpenFile(path).IsEmpty())
        reader.ReadData(true);
    return 0;
}

} // namespace ruzodfuzz
