// The cost of a commit of the settings file, which writes the whole compound file anew beside
// the old one and renames it over, against its peer: writing as many bytes with std::ofstream
// and renaming. The file holds three layouts of 40 keys each (a number, a text and a 256-byte
// blob per key, as the window layouts keep their toolbar and docking state) and 50 streams of
// pane properties of 600 bytes.
#include "gui/shell/ZRTSettingsStorage.h"
#include "gui/shell/ZRTSettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path BenchFolder() {
    const fs::path folder = fs::temp_directory_path() / ("kivano-settings-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    return folder;
}

// Fills the open file; the generator is seeded, so every run writes the same file.
void FillSettingsFile(ZRTStructuredStorageImpl& storage) {
    std::mt19937 generator(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const char16_t* layout : {u"L1", u"L2", u"L3"}) {
        storage.SelectLayout(layout);
        ZRTSettingsStore store(&storage);
        for (int key = 0; key < 40; ++key) {
            store.CreateKey("Workspace\\Pane-" + std::to_string(key));
            std::vector<std::uint8_t> blob(256);
            for (auto& b : blob)
                b = static_cast<std::uint8_t>(byte(generator));
            store.Write("Visible", static_cast<std::uint32_t>(key % 2));
            store.Write("Title", "Pane number " + std::to_string(key));
            store.Write("State", blob.data(), blob.size());
        }
    }
    for (int stream = 0; stream < 50; ++stream) {
        std::string data(600, ' ');
        for (auto& c : data)
            c = static_cast<char>('a' + byte(generator) % 26);
        storage.WriteStream(
            *PropertiesStoragePath, u"CChartPane" + std::u16string(1, u'0' + stream % 10),
            u"Data" + std::u16string(1, u'A' + stream / 10) + std::u16string(1, u'0' + stream % 10), data);
    }
}

void BM_CommitSettingsFile(benchmark::State& state) {
    const fs::path folder = BenchFolder();
    const std::string path = (folder / "session.kivproj").string();
    {
        ZRTStructuredStorageImpl storage;
        storage.Open(path, false);
        FillSettingsFile(storage);
        for (auto _ : state)
            storage.SelectLayout(u"L1"); // a commit point: the whole file is written again
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    fs::remove_all(folder);
}
BENCHMARK(BM_CommitSettingsFile)->Unit(benchmark::kMicrosecond);

void BM_OfstreamAndRenamePeer(benchmark::State& state) {
    const fs::path folder = BenchFolder();
    const std::string path = (folder / "session.kivproj").string();
    std::size_t size = 0;
    {
        ZRTStructuredStorageImpl storage;
        storage.Open(path, false);
        FillSettingsFile(storage);
        storage.Close();
        size = fs::file_size(path);
    }
    const std::string bytes(size, 'x');
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::rename(temporary.c_str(), path.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
    state.counters["file_bytes"] = static_cast<double>(size);
    fs::remove_all(folder);
}
BENCHMARK(BM_OfstreamAndRenamePeer)->Unit(benchmark::kMicrosecond);

} // namespace
