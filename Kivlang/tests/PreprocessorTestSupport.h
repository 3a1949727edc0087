#pragma once
// Helpers for the tests of the model scanner and the preprocessor: messages numbered as at
// start-up, files in a fresh folder, and runs of the preprocessor whose output comes back as the
// token texts or as the message that ended the run.

#include "Kivlang/KivlangMessageCatalogue.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "core/AStdUsrMsg.h"
#include "core/tests/LogTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pptest {

class PreprocessorTest : public logtest::GlobalLoggerTest {
protected:
    void SetUp() override {
        GlobalLoggerTest::SetUp();
        std::vector<MessageTypeGetter> getters;
        RegisterKivlangMessages(getters);
    }
    // Standard output is captured for the whole test; a failed test shows it, with the reasons
    // of its failures.
    void TearDown() override {
        const std::string out = TakeStdout();
        if (HasFailure())
            std::cout << out;
        GlobalLoggerTest::TearDown();
    }

    // Writes a file under the test's folder (folders made as needed) and answers its full name.
    std::string Write(const std::string& relative, std::string_view text) {
        const std::filesystem::path path = temp.Path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string Folder() const { return temp.Path().string(); }

    // Preprocesses the main file (a text in memory named /m/main.kiv, or a file written before)
    // with the load arguments. Answers the texts of the output tokens joined by blanks, without
    // the final "EOF" and "nullptr", or the message that ended the run (its plain text).
    std::string Run(std::string_view mainText, std::string_view loadArguments = "") {
        parser = std::make_unique<AKivlangParser>();
        parser->LoadText("/m/main.kiv", std::string(mainText));
        return Finish(loadArguments);
    }
    std::string RunFile(const std::string& mainFile, std::string_view loadArguments = "") {
        parser = std::make_unique<AKivlangParser>();
        if (parser->LoadFile(mainFile.c_str()) == 0)
            return "cannot read " + mainFile;
        return Finish(loadArguments);
    }

    // The output tokens of the last run.
    std::vector<const AToken*> Output() const {
        std::vector<const AToken*> tokens;
        for (const AToken* token = parser->GetOutputHead(); token != nullptr; token = token->GetNext())
            tokens.push_back(token);
        return tokens;
    }

    std::unique_ptr<AKivlangParser> parser;

private:
    std::string Finish(std::string_view loadArguments) {
        try {
            parser->DoScann(loadArguments);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message.ToString();
        }
        std::string texts;
        for (const AToken* token : Output()) {
            if (token->GetKind() == TK_EOF && token->GetNext() != nullptr &&
                token->GetNext()->GetKind() == TK_END)
                break;
            if (!texts.empty())
                texts += ' ';
            texts += token->GetText().GetView();
        }
        return texts;
    }
};

} // namespace pptest
