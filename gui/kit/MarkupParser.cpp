/*
 * Turns markup into styled runs for a sink, or into a list of elements. NextToken cuts the input
 * into text and tags with a byte trie, ParseInternal joins a start tag, its text and its end tag
 * into one element, and ApplyElement looks up the style and link target. Elements do not nest, and
 * mistakes in the body are shown as plain error text while parsing goes on. The state of both
 * machines lives in members, so ParseBody can take a body in chunks that end in the middle of a
 * tag.
 */
#include "gui/kit/MarkupParser.h"

#include <array>
#include <cstdio>
#include <utility>

namespace {

// The tag names the markup knows, in the order of the trie's construction.
constexpr std::string_view TagNames[] = {"h1",
                                         "h2",
                                         "h3",
                                         "h4",
                                         "b",
                                         "em",
                                         "code",
                                         "kv:codecomment",
                                         "kv:systemtext",
                                         "kv:loadmain",
                                         "kv:edt",
                                         "kv:zavuv",
                                         "kv:kivproj",
                                         "a",
                                         "kv:os_explorer",
                                         "kv:msg",
                                         "kv:cmd",
                                         "kv:obj",
                                         "kv:cls;",
                                         "kv:hlp",
                                         "br/",
                                         "kv:kivml"};

// Both marks are negative, so any value from 0 up is a state to go on to.
constexpr std::int16_t NoMatch = -1;
constexpr std::int16_t Accepted = -2;

// A table with one row per state and one entry per byte: the next state, NoMatch, or Accepted
// (a complete tag name followed by one of the terminators ">", blank, tab and newline).
class MarkupTagTrie {
public:
    // Names with a common beginning share rows: after "b" the row holds both the terminators,
    // which accept the bold tag, and "r", which leads on to "br/".
    MarkupTagTrie() {
        std::size_t worst = 1;
        // An upper bound, as a name adds at most one row per byte; reserving it spares copying the
        // rows of 512 bytes while the table grows.
        for (const auto name : TagNames)
            worst += name.size() + 2;
        m_rows.reserve(worst);
        m_rows.push_back(EmptyRow());
        for (const auto name : TagNames) {
            std::size_t state = 0;
            for (const char c : name) {
                auto& entry = m_rows[state][static_cast<unsigned char>(c)];
                if (entry < 0) {
                    // The size before the push is the index of the row about to be added. The
                    // state is then read through m_rows again, not through the reference, which a
                    // growing vector could invalidate.
                    entry = static_cast<std::int16_t>(m_rows.size());
                    m_rows.push_back(EmptyRow());
                }
                state = static_cast<std::size_t>(m_rows[state][static_cast<unsigned char>(c)]);
            }
            for (const char terminator : {'>', ' ', '\t', '\n'})
                m_rows[state][static_cast<unsigned char>(terminator)] = Accepted;
        }
        m_rows.shrink_to_fit();
    }
    std::int16_t Step(std::int16_t state, char c) const {
        // Without the cast to unsigned, bytes above 127 would index before the row where char is
        // signed. The state must be 0 or more, so callers keep the two marks out of it.
        return m_rows[static_cast<std::size_t>(state)][static_cast<unsigned char>(c)];
    }

private:
    using Row = std::array<std::int16_t, 256>;
    static Row EmptyRow() {
        Row row;
        row.fill(NoMatch);
        return row;
    }
    std::vector<Row> m_rows;
};

const MarkupTagTrie& Trie() {
    static const MarkupTagTrie trie;
    return trie;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsWhite(char c) {
    return IsBlank(c) || c == '\r' || c == '\n';
}

std::string Format(const char* format, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    // The pieces are inserted in order at each "%s".
    std::string out;
    const std::string_view parts[] = {a, b, c};
    std::size_t next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // Inserted pieces are not scanned, so a "%s" in the user's own text comes out as it
            // is. A "%s" beyond the third is dropped.
            if (next < 3)
                out += parts[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Both views point into the text given to ParseAttributes and are valid as long as that text is.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Splits attribute text into its attributes; false when it is not well formed.
bool ParseAttributes(std::string_view text, std::vector<Attribute>& out) {
    // When the result is false, the output may already hold the attributes read before the bad
    // spot, so callers test the result first.
    std::size_t p = 0;
    const auto skipWhite = [&] {
        while (p < text.size() && IsWhite(text[p]))
            ++p;
    };
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The text normally starts with the blank that ended the tag name, which NextToken leaves in
    // it.
    skipWhite();
    while (p < text.size()) {
        if (!isLetter(text[p]))
            return false;
        const std::size_t nameStart = p;
        while (p < text.size() && (isLetter(text[p]) || isDigit(text[p])))
            ++p;
        const std::string_view name = text.substr(nameStart, p - nameStart);
        skipWhite();
        if (p >= text.size() || text[p] != '=')
            return false;
        ++p;
        skipWhite();
        if (p >= text.size() || text[p] != '"')
            return false;
        const std::size_t valueStart = ++p;
        while (p < text.size() && text[p] != '"' && text[p] != '\r' && text[p] != '\n')
            ++p;
        // An empty value is refused, as is one that runs over a line end. There is no escape for a
        // quote inside a value.
        if (p >= text.size() || text[p] != '"' || p == valueStart)
            return false;
        out.push_back({name, text.substr(valueStart, p - valueStart)});
        ++p;
        skipWhite();
    }
    return true;
}

struct ElementKind {
    std::string_view tag;
    int style;
    std::string_view firstAttribute;  // empty: the element takes none
    std::string_view secondAttribute; // "kv:edt" alone takes two
    bool heading;
};

// A tag listed here must also stand in TagNames, or the tokenizer treats it as text and the row is
// not reached.
constexpr ElementKind Elements[] = {
    {"h1", MarkupHeading1, {}, {}, true},
    {"h2", MarkupHeading2, {}, {}, true},
    {"h3", MarkupHeading3, {}, {}, true},
    {"h4", MarkupBold, {}, {}, true},
    {"b", MarkupBold, {}, {}, false},
    {"em", MarkupEmphasis, {}, {}, false},
    {"code", MarkupCode, {}, {}, false},
    {"kv:codecomment", MarkupCodeComment, {}, {}, false},
    {"kv:systemtext", MarkupSystemText, {}, {}, false},
    {"kv:edt", MarkupLink, "file", "line", false},
    {"kv:loadmain", MarkupLink, "file", {}, false},
    {"kv:zavuv", MarkupLink, {}, {}, false},
    {"kv:kivproj", MarkupLink, {}, {}, false},
    {"kv:msg", MarkupLink, {}, {}, false},
    {"kv:cmd", MarkupLink, "cmd", {}, false},
    {"a", MarkupLink, "href", {}, false},
    {"kv:os_explorer", MarkupLink, "file", {}, false},
    {"kv:obj", MarkupLink, "name", {}, false},
    {"kv:cls;", MarkupLink, "name", {}, false},
};

bool StartsWith(std::string_view text, std::size_t p, std::string_view word) {
    return text.substr(p, word.size()) == word;
}

} // namespace

// Drops the pending element, the tokenizer's state and the records; the record switch alone
// survives.
void MarkupParser::Reset() {
    const bool record = m_record;
    *this = MarkupParser();
    m_record = record;
}

MarkupParser::Token MarkupParser::NextToken(std::string_view input, std::size_t& pos, std::string& tokenText,
                                            std::string& attributes) {
    tokenText.clear();
    attributes.clear();
    if (pos >= input.size())
        return TokenEndOfInput;
    const MarkupTagTrie& trie = Trie();
    while (pos < input.size()) {
        const char c = input[pos];
        // Mode 0 gathers text, 1 matches the name of a start tag, 2 gathers its attributes, 3
        // matches the name of an end tag, and 4 takes what follows that name.
        switch (m_mode) {
        case 0:
            if (c == '<') {
                // The "<" is not consumed here: the text goes out first, and the next call meets
                // the same "<" with m_text empty and opens the tag.
                if (!m_text.empty()) {
                    tokenText = std::move(m_text);
                    m_text.clear();
                    return TokenText;
                }
                m_mode = 1;
                m_trie = 0;
                m_tagName.clear();
                ++pos;
                continue;
            }
            m_text += c;
            ++pos;
            continue;
        case 1:
        case 3: {
            // A slash marks an end tag only directly after the "<"; the one in "br/" comes after
            // other bytes and goes through the trie.
            if (m_mode == 1 && m_trie == 0 && m_tagName.empty() && c == '/') {
                m_mode = 3;
                ++pos;
                continue;
            }
            const std::int16_t next = trie.Step(m_trie, c);
            if (next >= 0) {
                m_tagName += c;
                m_trie = next;
                ++pos;
                continue;
            }
            m_trie = 0;
            // What looked like a tag becomes text again and the current byte is read anew in mode
            // 0. For "<bx" the text restarts as "<b" and then takes the "x"; for "<b<em>" the
            // second "<" can still open a tag. Nothing is overwritten, since m_text was emptied
            // before the tag began.
            if (next == NoMatch) {
                m_text = (m_mode == 1 ? "<" : "</") + m_tagName;
                m_tagName.clear();
                m_mode = 0;
                continue;
            }
            if (c == '>') {
                ++pos;
                const bool start = m_mode == 1;
                m_mode = 0;
                tokenText = std::move(m_tagName);
                m_tagName.clear();
                if (start) {
                    // A line break is delivered as text, so it can stand inside an element without
                    // counting as a nested tag.
                    if (tokenText.starts_with("br/")) {
                        tokenText = "\n";
                        return TokenText;
                    }
                    return TokenStart;
                }
                return tokenText == "kv:kivml" ? TokenRootEnd : TokenEnd;
            }
            // The terminator is left unread: it becomes the first byte of the attributes, or in
            // mode 4 part of the name shown in the error, as in "<b x>" for the end tag "</b x>".
            if (m_mode == 1) {
                m_mode = 2;
                m_attributes.clear();
            } else {
                m_mode = 4;
            }
            continue;
        }
        case 2:
            ++pos;
            // The first ">" ends the tag even between quotes, so an attribute value cannot contain
            // one.
            if (c == '>') {
                m_mode = 0;
                tokenText = std::move(m_tagName);
                attributes = std::move(m_attributes);
                m_tagName.clear();
                m_attributes.clear();
                return TokenStartWithAttributes;
            }
            m_attributes += c;
            continue;
        default: // 4: an end tag with more after its name
            ++pos;
            if (c == '>') {
                m_mode = 0;
                tokenText = "<" + m_tagName + "> - ERROR : MALFORMED END TAG. ";
                m_tagName.clear();
                return TokenText;
            }
            m_tagName += c;
            continue;
        }
    }
    // Text at the end of a chunk goes out at once, so one stretch of text may reach the sink as
    // several runs. An unfinished tag stays in the members for the next chunk.
    if (m_mode == 0 && !m_text.empty()) {
        tokenText = std::move(m_text);
        m_text.clear();
        return TokenText;
    }
    return TokenEndOfInput;
}

void MarkupParser::ApplyElement(std::string_view text, std::string_view tag, std::string_view attributes,
                                MarkupRunSink* sink) {
    // Recording comes before the sink test because ReadList parses with no sink.
    if (m_record)
        m_records.push_back({std::string(text), std::string(tag)});
    if (!sink)
        return;
    if (tag.empty()) {
        sink->AppendRun({}, text, MarkupPlain, {}, {});
        return;
    }
    for (const ElementKind& kind : Elements) {
        if (kind.tag != tag)
            continue;
        // A heading stands on its own line: "Title" becomes "Title" and a line end in an empty
        // sink, and gets two line ends in front once the sink holds text.
        if (kind.heading) {
            const std::string run =
                sink->HoldsText() ? "\n\n" + std::string(text) + "\n" : std::string(text) + "\n";
            sink->AppendRun(tag, run, kind.style, {}, {});
            return;
        }
        std::string_view target;
        std::string_view line;
        // Attributes that are malformed, misnamed or of the wrong number leave the target empty;
        // the run is still drawn with the link style.
        if (!kind.firstAttribute.empty()) {
            std::vector<Attribute> found;
            const bool wellFormed = ParseAttributes(attributes, found);
            if (!kind.secondAttribute.empty()) {
                // The two may come in either order. The same name twice, or a foreign name beside
                // a right one, empties both target and line, so the sink does not get half a pair.
                if (wellFormed && found.size() == 2) {
                    for (const Attribute& a : found) {
                        if (a.name == kind.firstAttribute)
                            target = a.value;
                        else if (a.name == kind.secondAttribute)
                            line = a.value;
                    }
                    if (found[0].name == found[1].name || target.empty() || line.empty())
                        target = line = {};
                }
            } else if (wellFormed && found.size() == 1 && found[0].name == kind.firstAttribute) {
                target = found[0].value;
            }
        }
        sink->AppendRun(tag, text, kind.style, target, line);
        return;
    }
    // "kv:hlp", the root's name, and what else the tokenizer knows render nothing.
}

void MarkupParser::ParseInternal(std::string_view input, MarkupRunSink* sink) {
    std::size_t pos = 0;
    const auto afterRoot = [&] {
        while (pos < input.size() && IsWhite(input[pos]))
            ++pos;
        // Reported once per parser, however many chunks follow the root's end.
        if (pos < input.size() && !m_rootErrorShown) {
            m_rootErrorShown = true;
            ApplyElement(TrailingTextError, {}, {}, sink);
        }
    };
    // Once the root has ended, later chunks skip the tokenizer and are checked for stray text
    // only.
    if (m_afterRoot) {
        afterRoot();
        return;
    }
    std::string token;
    std::string attributes;
    for (;;) {
        const Token kind = NextToken(input, pos, token, attributes);
        // The pending element is left as it is, so that the next chunk can complete it.
        if (kind == TokenEndOfInput)
            return;
        // State 0 is outside any element, 1 follows a start tag, and 2 means that text has
        // followed it.
        if (m_state == 0) {
            switch (kind) {
            case TokenText:
                ApplyElement(token, {}, {}, sink);
                break;
            case TokenStart:
            case TokenStartWithAttributes:
                // Copied into members because the end tag may arrive with a later chunk.
                m_pendingTag = token;
                m_pendingAttributes = attributes;
                m_pendingText.clear();
                m_state = 1;
                break;
            case TokenEnd:
                ApplyElement(Format("</%s> ERROR : END TAG UNEXPECTED.", token), {}, {}, sink);
                break;
            default: // the root's end tag: only whitespace may follow
                m_afterRoot = true;
                afterRoot();
                return;
            }
            continue;
        }
        switch (kind) {
        case TokenText:
            // Text can come in pieces, since a line break or a false tag splits it: "a<br/>b"
            // arrives as three tokens and is joined here.
            m_pendingText += token;
            m_state = 2;
            continue;
        case TokenStart:
        case TokenStartWithAttributes:
            // The error uses up both start tags and parsing resumes outside. "<b>x<em>y</em>"
            // gives an error for "<b>x<em>", then a plain "y", then an error for the end tag that
            // has lost its start.
            if (m_state == 1)
                ApplyElement(Format("<%s><%s> ERROR : START TAG UNEXPECTED.", m_pendingTag, token), {}, {},
                             sink);
            else
                ApplyElement(
                    Format("<%s>%s<%s> ERROR : END TAG EXPECTED.", m_pendingTag, m_pendingText, token), {},
                    {}, sink);
            break;
        case TokenEnd:
            if (token == m_pendingTag)
                ApplyElement(m_pendingText, m_pendingTag, m_pendingAttributes, sink);
            else
                ApplyElement(Format("<%s>%s</%s> - ERROR : END TAG DOES NOT MATCH START TAG. ", m_pendingTag,
                                    m_pendingText, token),
                             {}, {}, sink);
            break;
        default: {
            // Format takes three pieces at most, so the start tag is put together first and joined
            // with the text.
            const std::string start = m_pendingAttributes.empty()
                                          ? Format("<%s>", m_pendingTag)
                                          : Format("<%s %s>", m_pendingTag, m_pendingAttributes);
            ApplyElement(Format("%s</%s> ERROR : <%s> END TAG UNEXPECTED.", start + m_pendingText, "kv:kivml",
                                "kv:kivml"),
                         {}, {}, sink);
            break;
        }
        }
        // Every way out of the switch other than the text case closes the element, whether it was
        // applied or reported as an error.
        m_state = 0;
        m_pendingTag.clear();
        m_pendingAttributes.clear();
        m_pendingText.clear();
    }
}

void MarkupParser::ParseBody(std::string_view chunk, MarkupRunSink* sink) {
    ParseInternal(chunk, sink);
}

void MarkupParser::RenderBody(std::string_view text, MarkupRunSink* sink) {
    MarkupParser parser;
    parser.ParseInternal(text, sink);
}

// Returns the offset of the body's first byte, or npos when the XML declaration or the root's
// start tag differs from the expected form. The helpers move p forward as they match, so the order
// of the tests is the order of the parts in the text.
std::size_t MarkupParser::MatchHeader(std::string_view text) {
    std::size_t p = 0;
    // Returns how many bytes it passed, so a test against 0 demands at least one blank at that
    // place.
    const auto skip = [&](bool (*what)(char)) {
        const std::size_t start = p;
        while (p < text.size() && what(text[p]))
            ++p;
        return p - start;
    };
    const auto word = [&](std::string_view w) {
        if (!StartsWith(text, p, w))
            return false;
        p += w.size();
        return true;
    };
    const auto equals = [&] {
        skip(IsBlank);
        if (!word("="))
            return false;
        skip(IsBlank);
        return true;
    };
    skip(IsWhite);
    if (!word("<?"))
        return std::string_view::npos;
    skip(IsBlank);
    if (!word("xml") || skip(IsBlank) == 0 || !word("version") || !equals() || !word("\"1.0\""))
        return std::string_view::npos;
    if (skip(IsBlank) == 0 || !word("encoding") || !equals() || !word("\""))
        return std::string_view::npos;
    constexpr std::string_view utf8 = "utf-8";
    // The encoding name alone is compared without regard to case: "UTF-8" is lowered byte by byte,
    // "U" to "u", before the test.
    for (const char expected : utf8) {
        if (p >= text.size())
            return std::string_view::npos;
        char c = text[p];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != expected)
            return std::string_view::npos;
        ++p;
    }
    if (!word("\""))
        return std::string_view::npos;
    skip(IsBlank);
    if (!word("?>"))
        return std::string_view::npos;
    skip(IsWhite);
    // At least one blank or tab must follow the root's name, so a root tag closed directly after
    // its name is refused.
    if (!word("<kv:kivml") || skip(IsBlank) == 0)
        return std::string_view::npos;
    // Any number of namespace declarations is accepted, none included. Names and values are not
    // compared with anything, and an empty value passes; later declarations may start on new
    // lines.
    while (word("xmlns:")) {
        const std::size_t nameStart = p;
        while (p < text.size() && !IsWhite(text[p]) && text[p] != '=' && text[p] != '"' && text[p] != '>')
            ++p;
        if (p == nameStart || !equals() || !word("\""))
            return std::string_view::npos;
        while (p < text.size() && text[p] != '"' && text[p] != '\n' && text[p] != '\r')
            ++p;
        if (!word("\""))
            return std::string_view::npos;
        skip(IsWhite);
    }
    if (!word(">"))
        return std::string_view::npos;
    // Blanks after the root tag and the line ends that follow are dropped, but the indentation of
    // the first line of text stays part of the body.
    skip(IsBlank);
    while (p < text.size() && (text[p] == '\n' || text[p] == '\r'))
        ++p;
    return p;
}

void MarkupParser::RenderDocument(std::string_view text, MarkupRunSink* sink) {
    std::size_t first = 0;
    while (first < text.size() && IsWhite(text[first]))
        ++first;
    // Text that is empty or all white renders nothing, rather than the format error that a missing
    // header brings.
    if (first == text.size())
        return;
    const std::size_t body = MatchHeader(text);
    MarkupParser parser;
    if (body == std::string_view::npos) {
        parser.ApplyElement(FormatError, {}, {}, sink);
        return;
    }
    parser.ParseInternal(text.substr(body), sink);
}

std::vector<MarkupParser::RecordedElement> MarkupParser::ReadList(std::string_view text) {
    MarkupParser parser;
    parser.m_record = true;
    // Without a valid header nothing is parsed and the list comes back empty, with no error told
    // to the caller.
    if (const std::size_t body = MatchHeader(text); body != std::string_view::npos)
        parser.ParseInternal(text.substr(body), nullptr);
    std::vector<RecordedElement> records = std::move(parser.m_records);
    // Plain text and error messages are recorded with an empty tag; dropping them leaves the real
    // elements in document order.
    std::erase_if(records, [](const RecordedElement& r) { return r.tag.empty(); });
    return records;
}
