// kivtok: shows what the Kivlang front end makes of a model file.
//
//   kivtok [--raw] <main file> [load arguments...]
//   kivtok --help
//
// Without --raw it runs the preprocessor over the main file with its includes, class templates
// and documentation comments, with the load arguments ("-def NAME=VALUE", "-p NAME=PATH"), and
// writes the output token list. With --raw it writes the raw tokens of the main file alone, as
// the scanner reads them. A message that ends the scan is written to standard error, and the
// exit status is then 1.

#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "Kivlang/Parser/TokenListWriter.h"
#include "core/AStdUsrMsg.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

const char kUsage[] = "usage: kivtok [--raw] <main file> [load arguments...]\n"
                      "  Writes the output tokens of the preprocessor over the main file and its includes;\n"
                      "  with --raw, the raw tokens of the main file alone.\n"
                      "  Load arguments: -def NAME=VALUE, -p NAME=PATH.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    int first = 1;
    const bool raw = argc > 1 && std::strcmp(argv[1], "--raw") == 0;
    if (raw)
        ++first;
    if (argc <= first) {
        std::cerr << kUsage;
        return 2;
    }
    const KivanoModule modules[] = {KivlangModule()};
    KivanoStartup(modules);
    std::string arguments;
    for (int i = first + 1; i < argc; ++i)
        arguments += std::string(argv[i]) + " ";
    AKivlangParser parser;
    if (parser.LoadFile(argv[first]) == 0) {
        std::cerr << "kivtok: cannot read " << argv[first] << "\n";
        return 1;
    }
    try {
        if (raw) {
            for (;;) {
                const uint32_t code = parser.ScanToken();
                if (code == 0 || code == TK_EOF)
                    break;
                if (code != TK_LINE_COMMENT && code != TK_BLOCK_COMMENT)
                    WriteToken(*parser.GetCurrentToken(), std::cout);
            }
        } else {
            parser.DoScann(arguments);
            WriteTokenList(parser.GetOutputHead(), std::cout);
        }
    } catch (const AUsrIO::AStdUsrMsg& message) {
        std::cerr << message.ToString();
        KivanoShutdown();
        return 1;
    }
    KivanoShutdown();
    return 0;
}
