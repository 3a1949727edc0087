// The search of one file's text by find in files over 50 MB of generated model text, against
// std::boyer_moore_horspool_searcher counting the same matching lines (match case, no whole
// word). The ratio of the two is the search's cost over a plain substring search of the bytes.

#include "gui/editor/FindInFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace {

constexpr const char* kNeedle = "KivRevoluteJoint";

// About 50 MB of model lines, the same on every run: segments, nodes and drivers, every 40th
// line or so a joint that holds the needle.
const std::string& ModelText() {
    static const std::string text = [] {
        std::mt19937 generator(20261215);
        std::uniform_int_distribution<int> kind(0, 39);
        std::string out;
        out.reserve(52u << 20);
        for (int i = 0; out.size() < (50u << 20); ++i) {
            const std::string k = std::to_string(i);
            switch (kind(generator)) {
            case 0:
                out += "  KivRevoluteJoint J" + k + " = { Axis = z; KivRefFrame &F0 = Main.S" + k +
                       ".Bottom; KivRefFrame &F1 = Main.S" + k + ".Top; };\n";
                break;
            case 1:
                out += "  KivKinEqSimpleDriver D" + k + " = { KivKinMeasure &J = Main.J" + k +
                       "; DriverPos = {0.02}; DriverVel = {0.05}; };\n";
                break;
            default:
                out += "  KivSeg S" + k + " = { Mass = 1.0; Jii = {0.0075, 0.001, 0.0075}; r0 = {0.1, " + k +
                       ".0, 0.0}; };\n";
                break;
            }
        }
        return out;
    }();
    return text;
}

// The matching lines as a plain substring search finds them: each hit counts its line once and
// the search goes on after the line's end.
int CountLinesBoyerMooreHorspool(std::string_view content, std::string_view needle) {
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    int lines = 0;
    auto from = content.begin();
    while (from != content.end()) {
        const auto hit = std::search(from, content.end(), searcher);
        if (hit == content.end())
            break;
        ++lines;
        from = std::find(hit, content.end(), '\n');
        if (from != content.end())
            ++from;
    }
    return lines;
}

void BM_FindInFilesSearchFileText(benchmark::State& state) {
    const std::string& text = ModelText();
    const FindInFilesOptions options{kNeedle, true, false};
    const std::atomic<bool> running{true};
    int lines = 0;
    for (auto _ : state) {
        std::int64_t length = 0;
        lines = SearchFileText(text, options, &running, [&length](int, std::string_view line) {
            length += static_cast<std::int64_t>(line.size());
        });
        benchmark::DoNotOptimize(length);
    }
    if (lines != CountLinesBoyerMooreHorspool(text, kNeedle))
        state.SkipWithError("the two searches found different lines");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["lines"] = lines;
}

void BM_FindInFilesPeerBoyerMooreHorspool(benchmark::State& state) {
    const std::string& text = ModelText();
    int lines = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lines = CountLinesBoyerMooreHorspool(text, kNeedle));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["lines"] = lines;
}

BENCHMARK(BM_FindInFilesSearchFileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInFilesPeerBoyerMooreHorspool)->Unit(benchmark::kMillisecond);

} // namespace
