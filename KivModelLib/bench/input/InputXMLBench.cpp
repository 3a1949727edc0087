// The load of a generated 10 MB XML file by the XML input object against libxml2's xmlReadFile
// alone. The file is a trial of 2,850 marker elements, each with an index attribute and 250
// reals, and 2,850 integer lists of 100 numbers (seeded random numbers). The load parses the file,
// classifies every text and fills the folders and arrays; the peer parses the file into a
// document. Counters: load_ms and parse_ms (fastest runs) and ratio (load over parse).

#include "KivModelLib/bench/BenchModel.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// About 10 MB.
constexpr int kMarkers = 2850;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string& TrialFile() {
    static const std::string path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("kivano-xmlbench-" + std::to_string(getpid()) + ".xml");
        std::mt19937 random(20261214);
        std::uniform_real_distribution<double> real(-1000.0, 1000.0);
        std::uniform_int_distribution<int> integer(-100000, 100000);
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<Trial id=\"7\">\n";
        char number[32];
        for (int m = 0; m < kMarkers; ++m) {
            out << "  <Marker index=\"" << m << "\">";
            for (int i = 0; i < 250; ++i) {
                std::snprintf(number, sizeof number, i == 0 ? "%.9g" : " %.9g", real(random));
                out << number;
            }
            out << "</Marker>\n  <Count>";
            for (int i = 0; i < 100; ++i)
                out << (i == 0 ? "" : " ") << integer(random);
            out << "</Count>\n";
        }
        out << "</Trial>\n";
        return file.string();
    }();
    return path;
}

void BM_InputXMLLoadVsParse(benchmark::State& state) {
    const std::string& path = TrialFile();
    const std::string model = "Main = {\n  KivInputXML Trial = { FileName = \"" + path + "\"; };\n};\n";
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    double best = 1e300;
    double peer = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            const BenchModel loaded("xmlinput", model);
            if (loaded.Main().FindByPath("Main.Trial.Contents.Trial.Marker_" +
                                         std::to_string(kMarkers - 1)) == nullptr) {
                state.SkipWithError("the trial was not loaded");
                return;
            }
        }
        best = std::min(best, Seconds(start));
        start = std::chrono::steady_clock::now();
        xmlDoc* document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
        if (document == nullptr) {
            state.SkipWithError("libxml2 could not parse the trial");
            return;
        }
        xmlFreeDoc(document);
        peer = std::min(peer, Seconds(start));
    }
    state.counters["load_ms"] = best * 1e3;
    state.counters["parse_ms"] = peer * 1e3;
    state.counters["ratio"] = best / peer;
}

} // namespace

BENCHMARK(BM_InputXMLLoadVsParse)->Iterations(3)->Unit(benchmark::kMillisecond);
