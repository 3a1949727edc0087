// A libFuzzer target for the front end of model text: every input is scanned by the model
// scanner alone, then preprocessed as a main file (with its own load-argument definitions taken
// from the input's first line); a preprocessed model is parsed by the model grammar, its tree
// constructed and checked, its names linked and its constants evaluated. Messages that end a
// load are the expected outcome of most inputs; a crash, a hang, a leak or a sanitizer report is
// a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run (the seeds of
// Kivlang/fuzz/corpus/model hold byte-order marks, zero bytes, control characters, deep nesting,
// long chains and circular references):
//   kivlang_fuzz -max_total_time=60 -max_len=65536 Kivlang/fuzz/corpus/model Kivlang/tests/data/frontend

#include "Kivlang/Parser/KivlangTokenCodes.h"

#include "FuzzSupport.h"

#include <cstdint>
#include <string>

namespace {

// Includes of the inputs resolve in a folder of their own that holds nothing.
const std::string& MainFileName() {
    static const std::string name = (kivfuzz::Folder() / "main.kiv").string();
    return name;
}

void ScanAlone(const std::string& text) {
    AKivlangParser parser;
    parser.LoadText(MainFileName().c_str(), text);
    try {
        for (;;) {
            const uint32_t code = parser.ScanToken();
            if (code == 0 || code == TK_EOF)
                return;
        }
    } catch (const AUsrIO::AStdUsrMsg&) {
    }
}

void Preprocess(const std::string& text) {
    const size_t lineEnd = text.find('\n');
    const std::string arguments = text.substr(0, lineEnd == std::string::npos ? 0 : lineEnd);
    AKivlangParser parser;
    parser.SetTokenLimit(200000);
    parser.LoadText(MainFileName().c_str(), text);
    try {
        parser.DoScann(arguments);
    } catch (const AUsrIO::AStdUsrMsg&) {
        return;
    }
    kivfuzz::ModelRoot model;
    try {
        kivfuzz::BuildModel(parser, model.root);
    } catch (const AUsrIO::AStdUsrMsg&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kivfuzz::Start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScanAlone(text);
    Preprocess(text);
    return 0;
}
