// Fuzzes the TRC reader: any text must open and read, or fail with the reader's message.
#include "RUzod/dataio/c3dreader_trc.h"
#include "RUzod/fuzz/ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ruzodfuzz::ReadInput<RUzod::DataIO::c3dreader_trc>(data, size, ".trc");
}
