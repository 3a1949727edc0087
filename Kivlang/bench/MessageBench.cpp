// User messages: a model with many errors or warnings builds, renders and logs one message per
// problem, and the output pane asks for an explanation page per click.

#include "Kivlang/KivlangMessageCatalogue.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "core/AStdUsrMsg.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

void NumberMessages() {
    CreateMessageGroups();
    std::vector<MessageTypeGetter> getters;
    RegisterKivlangMessages(getters);
}

// Building a message at a token and rendering it as markup, as Report does before logging.
void BM_BuildAndRenderMarkup(benchmark::State& state) {
    NumberMessages();
    const AToken token(261, "Seg1", ACollectedStr::Collect("/models/leg/Segments.kiv"), 120);
    std::ostringstream out;
    for (auto _ : state) {
        out.str({});
        const AError_UnresolvedObject message(&token);
        message.Render(out, ATex::Markup, ATex::NormalView);
        benchmark::DoNotOptimize(out.tellp());
    }
}
BENCHMARK(BM_BuildAndRenderMarkup);

// Following a message link: finding the type by its id and rendering the explanation page.
void BM_ExplanationPage(benchmark::State& state) {
    NumberMessages();
    const char* ids[] = {"ERROR(PRS9)", "ERROR(SCN22)", "ERROR(EXP12)", "WARNING(SYS6)"};
    std::size_t next = 0;
    for (auto _ : state) {
        MessageType* type = nullptr;
        std::string text;
        benchmark::DoNotOptimize(AUsrIO::GetMessageExplanationText(ids[next++ % 4], type, text));
    }
}
BENCHMARK(BM_ExplanationPage);

} // namespace
