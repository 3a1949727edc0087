// Throughput of the front end of model text on a generated model of about 10 MB: the model
// scanner alone, and the preprocessor over the same text (macros, a class template, includes of
// nothing, documentation comments). Items are tokens: raw tokens for the scanner, output tokens
// for the preprocessor.

#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A model text of at least `bytes` bytes made of one repeated block of typical statements.
const std::string& GeneratedModel() {
    static const std::string text = [] {
        constexpr size_t bytes = 10u << 20;
        std::string model = "#define SCALE 2.5\n#define TWICE(x) (2 * x)\n"
                            "#class_template Marker(Ref & seg, pos = 0.1) {\n"
                            "  KivFolder Node = { KivVar p = {pos, 0, 0}; };\n};\n"
                            "Main = {\n";
        for (int i = 0; model.size() < bytes; ++i) {
            const std::string n = std::to_string(i);
            model += "  /// Segment " + n +
                     " of the generated model.\n"
                     "  KivFolder Seg" +
                     n +
                     " = {\n"
                     "    KivVar Mass" +
                     n +
                     " = TWICE(1.5e1) * SCALE; ///< kg\n"
                     "    KivVar Inertia = {{0.1, 0, 0}, {0, 0.2, 0}, {0, 0, 0.3}};\n"
                     "    KivString Name = \"Segment &#34;" +
                     n +
                     "&#34;\";\n"
                     "    // an ordinary comment\n"
                     "    Marker M" +
                     n + "(seg = .Seg" + n +
                     ", pos = 0.5) = {};\n"
                     "  };\n";
        }
        model += "};\n";
        return model;
    }();
    return text;
}

void BM_ScanGeneratedModel(benchmark::State& state) {
    const std::string& model = GeneratedModel();
    int64_t tokens = 0;
    for (auto _ : state) {
        AKivlangParser parser;
        parser.LoadText("/bench/main.kiv", model);
        for (;;) {
            const uint32_t code = parser.ScanToken();
            if (code == 0 || code == TK_EOF)
                break;
            ++tokens;
        }
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(model.size()));
}
BENCHMARK(BM_ScanGeneratedModel)->Unit(benchmark::kMillisecond);

void BM_PreprocessGeneratedModel(benchmark::State& state) {
    const std::string& model = GeneratedModel();
    int64_t tokens = 0;
    for (auto _ : state) {
        AKivlangParser parser;
        parser.LoadText("/bench/main.kiv", model);
        parser.DoScann("");
        for (const AToken* token = parser.GetOutputHead(); token != nullptr; token = token->GetNext())
            ++tokens;
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(model.size()));
}
BENCHMARK(BM_PreprocessGeneratedModel)->Unit(benchmark::kMillisecond);

} // namespace
