// Fuzzes the C3D reader: any bytes must open and read, or fail with the reader's message.
#include "RUzod/fuzz/ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ruzodfuzz::ReadInput<RUzod::DataIO::c3dreader>(data, size, ".c3d");
}
