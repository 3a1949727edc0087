#pragma once
// Model text for the parser tests: ParsedModel runs Kivano's front end (scanner, preprocessor and
// model grammar) over a short model text held in memory as "/m/model.kiv", with a model root
// "Main" of its own (or one the test names), which is the process's model root while the object
// lives.

#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/AModelGrammar.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modeltest {

class ParsedModel {
public:
    explicit ParsedModel(std::string_view text, KivFolder* root = nullptr)
        : m_ownRoot(root == nullptr ? NewRoot() : nullptr), m_root(root != nullptr ? root : m_ownRoot.get()),
          m_previousRoot(KivTreeRoots::GetModelRoot()) {
        KivTreeRoots::SetModelRoot(m_root);
        m_parser->LoadText("/m/model.kiv", std::string(text));
    }
    ~ParsedModel() {
        m_parser.reset();
        KivTreeRoots::SetModelRoot(m_previousRoot);
    }
    ParsedModel(const ParsedModel&) = delete;
    ParsedModel& operator=(const ParsedModel&) = delete;

    // Replaces the text by the model file `path` (a new parser; the parser before it is
    // destroyed); false when it cannot be read.
    bool LoadFile(const std::string& path) {
        m_parser = std::make_unique<AKivlangParser>();
        return m_parser->LoadFile(path.c_str()) == 1;
    }

    // Preprocesses and parses the text; the result of the model grammar.
    int Parse() {
        m_parser->DoScann("");
        return ParseModelGrammar(*m_parser, m_parser->GetOutputHead(), m_root);
    }
    // Parses the text and answers the message that ended the parse, if any.
    std::optional<AUsrIO::AStdUsrMsg> ParseError() {
        try {
            Parse();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    // Parses the text, then runs the construct pass and the tree check; the message that ended
    // them, if any.
    std::optional<AUsrIO::AStdUsrMsg> Construct() {
        try {
            Parse();
            AGlobalNameScope* global = m_parser->GetGlobalScope();
            global->Construct();
            global->GetRecord()->CheckScopes();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }

    // The load steps after the construct pass that evaluate the model's constants: linking,
    // dependencies, the circular check, the demand check, the moments and the evaluation of the
    // Const moment. Messages that end them are thrown.
    void LinkAndEvaluate() {
        m_root->DoLoad_LinkIds(0);
        m_root->CollectDependencies();
        m_root->CheckCircularDependency();
        m_root->CheckInitDemand();
        m_root->UpdateValidEvaluationMoment();
        EvaluateTreeAtMoment(m_root, EvalMoment::Const, true);
    }

    AKivlangParser& Parser() { return *m_parser; }
    AGlobalNameScope* Global() { return m_parser->GetGlobalScope(); }
    KivFolder& Root() { return *m_root; }
    // The n-th output token (from 0) whose text is `text`; null when there is none.
    AToken* Find(std::string_view text, int n = 0) {
        for (AToken* token = m_parser->GetOutputHead(); token != nullptr; token = token->GetNext())
            if (token->GetText().GetView() == text && n-- == 0)
                return token;
        return nullptr;
    }

private:
    // The model root; stamped as a folder, which is what the construct pass asks of it.
    static std::unique_ptr<KivFolder> NewRoot() {
        auto root = std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        root->SetRuntimeClass(KivFolder::GetRuntimeClass());
        return root;
    }

    std::unique_ptr<KivFolder> m_ownRoot;
    KivFolder* m_root;
    KivFolder* m_previousRoot;
    std::unique_ptr<AKivlangParser> m_parser = std::make_unique<AKivlangParser>();
};

// Kivano started with the language core (and the given extra modules) for each test.
class StartedTest : public testing::Test {
protected:
    void SetUp() override { Start({}); }
    void TearDown() override { KivanoShutdown(); }
    // Starts with the language core and `extra`, after the language core.
    static void Start(std::initializer_list<KivanoModule> extra) {
        std::vector<KivanoModule> modules{KivlangModule()};
        modules.insert(modules.end(), extra.begin(), extra.end());
        KivanoStartup(modules);
    }
};

// The n-th child (from 0) of `parent` named `name`; null when there is none.
inline ANameScope* Child(const ANameScope* parent, std::string_view name, int n = 0) {
    for (ANameScope* child : parent->GetChildren())
        if (child->GetNameToken()->GetText().GetView() == name && n-- == 0)
            return child;
    return nullptr;
}

// Whether the message's plain text holds `part`.
inline bool Mentions(const AUsrIO::AStdUsrMsg& message, std::string_view part) {
    return message.ToString().find(part) != std::string::npos;
}

} // namespace modeltest
