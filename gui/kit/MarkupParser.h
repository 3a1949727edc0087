#pragma once
// Kivano's markup: the small XML dialect (root "kv:kivml") in which messages, the output log,
// the recent-file lists and the assistant's pages are written. Elements are flat and hold text
// only; a "<" that begins none of the known tag names is ordinary text. The parser is a
// streaming one: its state survives from one chunk to the next, so the output log may be fed in
// pieces that end anywhere, inside a tag or an element. What it renders goes to a run sink, one
// run per element or plain text, with its style code and, for a tagged run, its link record.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Where the parser puts its runs: a text control, or a recorder in tests.
class MarkupRunSink {
public:
    virtual ~MarkupRunSink() = default;
    // One run: its tag (empty for plain text), its text, its style code (0 to 9), and for a
    // link its target and line texts (empty when not given). Texts are 8-bit markup text with
    // their numeric character references still written.
    virtual void AppendRun(std::string_view tag, std::string_view text, int style, std::string_view target,
                           std::string_view line) = 0;
    // Whether the sink holds text already (more than one line, or a first line not empty).
    virtual bool HoldsText() const = 0;
};

// Style codes of the runs.
enum MarkupStyle : int {
    MarkupPlain = 0,
    MarkupHeading1 = 1,
    MarkupHeading2 = 2,
    MarkupHeading3 = 3,
    MarkupBold = 4,
    MarkupEmphasis = 5,
    MarkupCode = 6,
    MarkupCodeComment = 7,
    MarkupSystemText = 8,
    MarkupLink = 9,
};

class MarkupParser {
public:
    enum Token : int {
        TokenText = 0,
        TokenStart = 1,
        TokenStartWithAttributes = 2,
        TokenEnd = 3,
        TokenRootEnd = 4,
        TokenEndOfInput = 5
    };

    // An element kept by a list read: its text and tag name.
    struct RecordedElement {
        std::string text;
        std::string tag;
    };

    MarkupParser() = default;

    // Back to the start: state, tokenizer mode, trie state, buffers and records emptied.
    void Reset();

    // Feeds a chunk of markup body to the sink; what is cut off at its end waits for the next.
    void ParseBody(std::string_view chunk, MarkupRunSink* sink);
    // Renders a whole body once: a tag or element still open at its end is dropped.
    static void RenderBody(std::string_view text, MarkupRunSink* sink);
    // Renders a whole document: header, then body. Whitespace alone renders nothing; a text
    // without a valid header renders only the format error.
    static void RenderDocument(std::string_view text, MarkupRunSink* sink);
    // Parses a whole document without a sink and answers the elements in it, in order.
    static std::vector<RecordedElement> ReadList(std::string_view text);

    // Where the header of a document ends (the body's start), or npos when the text does not
    // start with a valid header.
    static std::size_t MatchHeader(std::string_view text);

    // The texts of parse errors.
    static constexpr std::string_view FormatError = "ERROR : FILE FORMAT (BY HEADER TAG) IS NOT SUPPORTED.";
    static constexpr std::string_view TrailingTextError =
        "ERROR : UNEXPECTED TEXT FOLLOWED BY KIVML FILE END TAG.";

private:
    Token NextToken(std::string_view input, std::size_t& pos, std::string& tokenText,
                    std::string& attributes);
    void ApplyElement(std::string_view text, std::string_view tag, std::string_view attributes,
                      MarkupRunSink* sink);
    void ParseInternal(std::string_view input, MarkupRunSink* sink);

    int m_state = 0;          // 0 outside an element, 1 after a start tag, 2 in an element's text
    int m_mode = 0;           // tokenizer mode 0 to 4
    std::int16_t m_trie = 0;  // tag-trie state
    bool m_afterRoot = false; // the root end tag was read: only whitespace may follow
    bool m_rootErrorShown = false;
    bool m_record = false;
    std::string m_tagName;
    std::string m_text;
    std::string m_attributes;
    std::string m_pendingTag;
    std::string m_pendingAttributes;
    std::string m_pendingText;
    std::vector<RecordedElement> m_records;
};
