// The markup parser on a generated 10 MB output log of linked messages (a seeded generator),
// fed in chunks of 65,535 bytes as the output pane feeds it, beside QXmlStreamReader reading
// the same text as one XML document. Both count the elements and the text bytes they see; the
// benchmark reports both rates (MB/s) of the fastest runs and the ratio Kivano / peer of their
// times.

#include "gui/kit/MarkupParser.h"

#include <benchmark/benchmark.h>

#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

namespace {

// Lines as the engine writes them: messages with a file link, object links and plain values.
const std::string& Log() {
    static const std::string text = [] {
        std::mt19937 random(20261215);
        std::uniform_int_distribution<int> kind(0, 3);
        std::uniform_int_distribution<int> number(1, 9999);
        std::string out;
        out.reserve(10'500'000);
        while (out.size() < 10'000'000) {
            const std::string n = std::to_string(number(random));
            switch (kind(random)) {
            case 0:
                out += "<kv:msg>ERROR(OBJ1)</kv:msg> : <kv:edt file=\"/home/user/models/Arm" + n +
                       ".kiv\" line=\"" + n + "\">Arm" + n + ".kiv(" + n +
                       ")</kv:edt> : value out of range\n";
                break;
            case 1:
                out += "Main.HumanModel.Right.Shoulder" + n + " = <kv:obj name=\"Main.Seg" + n + "\">Seg" +
                       n + "</kv:obj> &#60;unchanged&#62;\n";
                break;
            case 2:
                out += "<b>Step " + n + "</b> of the inverse dynamics<br/>time = 0." + n + "\n";
                break;
            default:
                out += "Loaded successfully. Elapsed time: " + n + " ms\n";
                break;
            }
        }
        return out;
    }();
    return text;
}

struct CountingSink : MarkupRunSink {
    void AppendRun(std::string_view tag, std::string_view text, int, std::string_view,
                   std::string_view) override {
        elements += tag.empty() ? 0 : 1;
        bytes += text.size();
    }
    bool HoldsText() const override { return bytes != 0; }
    std::size_t elements = 0;
    std::size_t bytes = 0;
};

void BM_MarkupParserVsQXmlStreamReader(benchmark::State& state) {
    const std::string& log = Log();
    const QByteArray document =
        QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n") +
        QByteArray::fromStdString(log) + QByteArray("</kv:kivml>");
    double own = 1e300;
    double peer = 1e300;
    std::size_t ownElements = 0;
    std::size_t peerElements = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        CountingSink sink;
        MarkupParser parser;
        for (std::size_t at = 0; at < log.size(); at += 65535)
            parser.ParseBody(std::string_view(log).substr(at, 65535), &sink);
        own = std::min(own, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ownElements = sink.elements;

        start = std::chrono::steady_clock::now();
        QXmlStreamReader reader(document);
        std::size_t elements = 0;
        std::size_t bytes = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement)
                ++elements;
            else if (token == QXmlStreamReader::Characters)
                bytes += static_cast<std::size_t>(reader.text().size());
        }
        peer =
            std::min(peer, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peerElements = elements;
        benchmark::DoNotOptimize(bytes);
        if (reader.hasError())
            state.SkipWithError(reader.errorString().toStdString().c_str());
    }
    const double megabytes = static_cast<double>(log.size()) / 1e6;
    state.counters["kivano_MB_per_s"] = megabytes / own;
    state.counters["qxml_MB_per_s"] = megabytes / peer;
    state.counters["ratio"] = own / peer;
    state.counters["kivano_elements"] = static_cast<double>(ownElements);
    state.counters["qxml_elements"] = static_cast<double>(peerElements);
}
BENCHMARK(BM_MarkupParserVsQXmlStreamReader)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
