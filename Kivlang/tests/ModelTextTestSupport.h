#pragma once
// Model text for the parser tests. TestTokens turns a short model text into the token list that
// the preprocessor hands to the model grammar (output indices, next-token links, literal values,
// "EOF" after the text and the end token). It knows only what the tests write: names, numbers,
// strings, one-character tokens, "#var", "#default", "#class_template", "#include{" and
// "#include}" for the marks around an included file, and "#template" for the folder that
// begins a class-template instance; "//" starts a comment to the end of the line, and "///" a
// documentation comment that is attached to the next token. Every other character becomes a
// token of an unknown code.
//
// ParsedModel parses such a text into a parse tree with a model root "Main" of its own.

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/Parser/AModelGrammar.h"
#include "Kivlang/Parser/AParseTree.h"
#include "Kivlang/Parser/AToken.h"
#include "core/AStdUsrMsg.h"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modeltest {

class TestTokens {
public:
    explicit TestTokens(std::string_view text, const char* file = "model.kiv") {
        const ACollectedStr& fileName = ACollectedStr::Collect(file);
        int32_t line = 1;
        size_t i = 0;
        std::vector<const CommentNode*> pending;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            if (text.substr(i, 3) == "///") {
                const size_t end = text.find('\n', i);
                const size_t stop = end == std::string_view::npos ? text.size() : end;
                m_comments.push_back({std::string(text.substr(i + 3, stop - i - 3)), line, fileName,
                                      static_cast<int32_t>(m_tokens.size())});
                pending.push_back(&m_comments.back());
                i = stop;
                continue;
            }
            if (text.substr(i, 2) == "//") {
                const size_t end = text.find('\n', i);
                i = end == std::string_view::npos ? text.size() : end;
                continue;
            }
            const size_t start = i;
            uint32_t kind = 0;
            std::string tokenText;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                while (i < text.size() &&
                       (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                    ++i;
                kind = 261;
                tokenText = std::string(text.substr(start, i - start));
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i + 1 < text.size() &&
                        std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
                bool isFloat = false;
                while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                    ++i;
                if (i + 1 < text.size() && text[i] == '.' &&
                    std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                    isFloat = true;
                    ++i;
                    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                        ++i;
                }
                if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                    isFloat = true;
                    ++i;
                    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                        ++i;
                    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                        ++i;
                }
                kind = isFloat ? 259 : 258;
                tokenText = std::string(text.substr(start, i - start));
            } else if (c == '"') {
                const size_t end = text.find('"', i + 1);
                i = end == std::string_view::npos ? text.size() : end + 1;
                kind = 260;
                tokenText = std::string(text.substr(start + 1, i - start - 2));
            } else if (c == '#') {
                ++i;
                while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                           text[i] == '_' || text[i] == '{' || text[i] == '}'))
                    ++i;
                const std::string_view word = text.substr(start, i - start);
                struct Directive {
                    std::string_view word;
                    uint32_t kind;
                    const char* text;
                };
                static constexpr Directive directives[] = {
                    {"#var", 271, "#var"},
                    {"#default", 272, "#default"},
                    {"#class_template", 274, "#class_template"},
                    {"#include{", 264, "#include"},
                    {"#include}", 265, "EOF"},
                    {"#template", 273, "KivFolder"},
                };
                kind = 262;
                tokenText = std::string(word);
                for (const Directive& directive : directives) {
                    if (directive.word == word) {
                        kind = directive.kind;
                        tokenText = directive.text;
                    }
                }
            } else {
                ++i;
                kind = static_cast<unsigned char>(c);
                tokenText = std::string(1, c);
            }
            AToken& token = Append(kind, tokenText, fileName, line);
            if (kind == 258)
                token.SetIntValue(static_cast<int32_t>(std::strtoll(tokenText.c_str(), nullptr, 10)));
            else if (kind == 259)
                token.SetDoubleValue(std::strtod(tokenText.c_str(), nullptr));
            for (const CommentNode* comment : pending)
                token.AddComment(comment);
            pending.clear();
        }
        Append(269, "EOF", fileName, line);
        Append(0, "nullptr", fileName, line);
    }

    TestTokens(const TestTokens&) = delete;
    TestTokens& operator=(const TestTokens&) = delete;

    AToken* Head() { return m_tokens.empty() ? nullptr : &m_tokens.front(); }
    // The n-th token (from 0) whose text is `text`; null when there is none.
    AToken* Find(std::string_view text, int n = 0) {
        for (AToken& token : m_tokens)
            if (token.GetText().GetView() == text && n-- == 0)
                return &token;
        return nullptr;
    }

private:
    AToken& Append(uint32_t kind, const std::string& text, const ACollectedStr& file, int32_t line) {
        m_tokens.emplace_back(kind, text, file, line);
        AToken& token = m_tokens.back();
        token.SetIndex(static_cast<int32_t>(m_tokens.size()) - 1);
        if (m_tokens.size() > 1)
            m_tokens[m_tokens.size() - 2].SetNext(&token);
        return token;
    }

    std::deque<AToken> m_tokens;
    std::deque<CommentNode> m_comments;
};

// A model text parsed into a parse tree, with a model root "Main" that the test owns (or the one
// the test names). The model root is the process's model root while the object lives.
class ParsedModel {
public:
    explicit ParsedModel(std::string_view text, KivFolder* root = nullptr)
        : m_tokens(text), m_ownRoot(root == nullptr ? NewRoot() : nullptr),
          m_root(root != nullptr ? root : m_ownRoot.get()), m_previousRoot(KivTreeRoots::GetModelRoot()) {
        KivTreeRoots::SetModelRoot(m_root);
    }
    ~ParsedModel() {
        m_tree.reset();
        KivTreeRoots::SetModelRoot(m_previousRoot);
    }

    // Parses the text; the result of the grammar.
    int Parse() { return ParseModelGrammar(*m_tree, m_tokens.Head(), m_root); }
    // Parses the text and answers the message that ended the parse, if any.
    std::optional<AUsrIO::AStdUsrMsg> ParseError() {
        try {
            Parse();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }

    AParseTree& Tree() { return *m_tree; }
    TestTokens& Tokens() { return m_tokens; }
    KivFolder& Root() { return *m_root; }

private:
    static std::unique_ptr<KivFolder> NewRoot() {
        return std::make_unique<KivMainFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    }

    TestTokens m_tokens;
    std::unique_ptr<KivFolder> m_ownRoot;
    KivFolder* m_root;
    KivFolder* m_previousRoot;
    std::unique_ptr<AParseTree> m_tree = std::make_unique<AParseTree>();
};

} // namespace modeltest
