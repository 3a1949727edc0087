#include "gui/kit/WriteMarkupFile.h"

#include "core/TextEncoding.h"
#include "gui/kit/MarkupParser.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t KeptEntries = 100;

// The text of an entry as written in a list: "&" and "<" (and '"' in attributes) as references.
std::string EncodeEntry(std::string_view text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // A character outside ASCII: its code as a decimal reference, so that the list stays
            // ASCII whatever the file system's names hold. A broken sequence keeps its bytes.
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            unsigned code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
            bool valid = length > 1 && i + static_cast<std::size_t>(length) <= text.size();
            for (int k = 1; valid && k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
                valid = (next & 0xC0u) == 0x80u;
                code = (code << 6) | (next & 0x3Fu);
            }
            if (valid) {
                out += "&#" + std::to_string(code) + ";";
                i += static_cast<std::size_t>(length - 1);
            } else {
                out += c;
            }
            continue;
        }
        if (c == '&')
            out += "&#38;";
        else if (c == '<')
            out += "&#60;";
        else if (c == '>' && attribute)
            out += "&#62;";
        else if (c == '"' && attribute)
            out += "&#34;";
        else
            out += c;
    }
    return out;
}

// An entry's text as read from a list; a list written before references were used holds
// its "&" as it is, which reads back unchanged.
std::string DecodeEntry(std::string_view text) {
    if (auto decoded = DecodeCharRefs(text))
        return *decoded;
    return std::string(text);
}

} // namespace

void WriteMarkupFile(std::string_view text, std::string_view tag, std::string_view listPath,
                     bool loadMainLinks) {
    std::vector<MarkupParser::RecordedElement> entries;
    {
        std::ifstream in{std::string(listPath), std::ios::binary};
        if (in) {
            std::ostringstream whole;
            whole << in.rdbuf();
            for (auto& entry : MarkupParser::ReadList(whole.str())) {
                if (entry.tag != "kv:edt" && entry.tag != "kv:zavuv" && entry.tag != "kv:kivproj")
                    continue;
                if (entries.size() == KeptEntries)
                    break;
                entry.text = DecodeEntry(entry.text);
                entries.push_back(std::move(entry));
            }
        }
    }
    std::erase_if(entries, [&](const MarkupParser::RecordedElement& entry) { return entry.text == text; });
    entries.insert(entries.begin(), {std::string(text), std::string(tag)});

    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<kv:kivml xmlns:kv=\"uri:1\">\n";
    for (const auto& entry : entries) {
        out += "  <" + entry.tag + ">" + EncodeEntry(entry.text, false) + "</" + entry.tag + ">";
        if (loadMainLinks && entry.tag == "kv:edt")
            out += "    <kv:loadmain file=\"" + EncodeEntry(entry.text, true) +
                   "\">(Load as main file)</kv:loadmain>";
        out += "\n";
    }
    out += "</kv:kivml>";

    std::ofstream file{std::string(listPath), std::ios::binary | std::ios::trunc};
    if (!file)
        return;
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
}
