#include "RUzod/dataio/CBVHReader.h"

#include "core/StringHelpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace RUzod::DataIO {

namespace {

// Tokens are the runs of characters other than blank and TAB; a CR inside a line stays part of
// its token.
std::vector<std::string> SplitTokens(std::string_view line) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            tokens.emplace_back(line.substr(start, i - start));
    }
    return tokens;
}

// The longest number at the start of the token, 0 without one; the decimal separator is the point.
double TokenReal(const std::string& token) {
    double value = 0.0;
    ParseDouble(value, token.c_str());
    return value;
}

double TokenReal(const std::vector<std::string>& tokens, std::size_t i) {
    return i < tokens.size() ? TokenReal(tokens[i]) : 0.0;
}

} // namespace

CBVHJoint::~CBVHJoint() {
    std::vector<std::unique_ptr<CBVHJoint>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<CBVHJoint> joint = std::move(pending.back());
        pending.pop_back();
        for (std::unique_ptr<CBVHJoint>& child : joint->children)
            pending.push_back(std::move(child));
        joint->children.clear();
    }
}

CBVHReader::CBVHReader(std::uint64_t minFrames, bool underscoreEndSite)
    : minFrames(minFrames), underscoreEndSite(underscoreEndSite) {}

CBVHReader::~CBVHReader() = default;

bool CBVHReader::Read(std::u16string_view path) {
    rowCount = 0;
    jointCount = 0;
    errorText = nullptr;
    root.reset();
    current = nullptr;
    hierarchyText.clear();
    dataRows.clear();
    frameTime = 0.0;
    declaredFrames = 0;
    frameCount = 0;

    const std::filesystem::path file{std::u16string(path)};
    std::error_code ignored;
    std::ifstream in;
    if (!std::filesystem::is_directory(file, ignored))
        in.open(file, std::ios::binary);
    if (!in.is_open()) {
        errorText = kCannotOpen;
        return false;
    }
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        errorText = kCannotOpen;
        return false;
    }
    in.close();

    // A line ends at a line feed; a carriage return in front of it is dropped, as text-mode
    // reading does where it exists.
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            ParseLine(line);
        start = next;
    }

    if (!MotionTableAcceptable()) {
        errorText = kDataError;
        return false;
    }
    column = 0;
    Distribute();
    const auto declared = static_cast<std::uint64_t>(declaredFrames);
    frameCount = std::max(std::min(rowCount, declared), minFrames);
    return true;
}

void CBVHReader::AddJoint(std::string name, std::int64_t index) {
    auto joint = std::make_unique<CBVHJoint>();
    joint->name = std::move(name);
    joint->index = index;
    CBVHJoint* added = joint.get();
    if (root == nullptr) {
        root = std::move(joint);
    } else {
        // A joint outside every block (a second ROOT, a JOINT after the root's block closed) hangs
        // below the joint that is open, or the root.
        CBVHJoint* parent = current != nullptr ? current : root.get();
        joint->parent = parent;
        parent->children.push_back(std::move(joint));
    }
    current = added;
}

void CBVHReader::ParseLine(std::string_view line) {
    std::vector<std::string> tokens = SplitTokens(line);
    if (tokens.empty())
        return; // blanks and TABs only
    const std::string& keyword = tokens.front();
    const std::string second = tokens.size() > 1 ? tokens[1] : std::string();
    bool hierarchy = true;
    if (keyword == "ROOT" || keyword == "JOINT") {
        AddJoint(second, static_cast<std::int64_t>(jointCount));
        ++jointCount;
    } else if (keyword == "OFFSET") {
        if (current != nullptr)
            current->offset = {TokenReal(tokens, 1), TokenReal(tokens, 2), TokenReal(tokens, 3)};
    } else if (keyword == "CHANNELS") {
        // The count in token 2 does not limit the names.
        if (current != nullptr && tokens.size() > 2)
            current->channels.insert(current->channels.end(), tokens.begin() + 2, tokens.end());
    } else if (keyword == "End") {
        AddJoint("End" + std::string(underscoreEndSite ? "_" : " ") + second, -1);
    } else if (keyword == "}") {
        if (current != nullptr && current->parent != nullptr)
            current = current->parent;
    } else if (keyword == "HIERARCHY" || keyword == "{") {
    } else if (keyword == "MOTION") {
        hierarchy = false;
    } else if (keyword == "Frames:") {
        hierarchy = false;
        std::int32_t frames = 0;
        ParseInt(frames, second.c_str());
        declaredFrames = frames;
    } else if (keyword == "Frame") {
        hierarchy = false;
        frameTime = TokenReal(tokens.back());
    } else {
        hierarchy = false;
        ++rowCount;
        dataRows.push_back(std::move(tokens));
    }
    if (hierarchy) {
        hierarchyText.append(line);
        hierarchyText.push_back('\n');
    }
}

bool CBVHReader::MotionTableAcceptable() const {
    // Each joint holds a row per frame (a vector of its own) of a value per channel.
    std::uint64_t cells = 0;
    std::vector<const CBVHJoint*> pending;
    if (root != nullptr)
        pending.push_back(root.get());
    while (!pending.empty()) {
        const CBVHJoint* joint = pending.back();
        pending.pop_back();
        if (joint->index != -1)
            cells += joint->channels.size() + 1;
        for (const auto& child : joint->children)
            pending.push_back(child.get());
    }
    std::uint64_t values = 0;
    for (const auto& row : dataRows)
        values += row.size();
    // A data section that fills its channels holds at least as many values as its rows and
    // channels need, and a joint has a channel at least.
    const std::uint64_t limit = std::max(2 * values, kMaxPaddedValues);
    const std::uint64_t rows = std::max(rowCount, minFrames);
    return cells == 0 || rows <= limit / cells;
}

void CBVHReader::Distribute() {
    // Pre-order, children in file order, without recursion.
    std::vector<CBVHJoint*> pending;
    if (root != nullptr)
        pending.push_back(root.get());
    while (!pending.empty()) {
        CBVHJoint* joint = pending.back();
        pending.pop_back();
        if (joint->index != -1)
            FillJoint(*joint);
        for (auto child = joint->children.rbegin(); child != joint->children.rend(); ++child)
            pending.push_back(child->get());
    }
}

void CBVHReader::FillJoint(CBVHJoint& joint) {
    const std::size_t n = joint.channels.size();
    joint.motion.clear();
    joint.motion.reserve(rowCount);
    for (const std::vector<std::string>& tokens : dataRows) {
        if (column + n > tokens.size()) {
            errorText = kDataError;
            break;
        }
        std::vector<double> row(n);
        for (std::size_t j = 0; j < n; ++j)
            row[j] = TokenReal(tokens[column + j]);
        joint.motion.push_back(std::move(row));
    }
    column += n;
    // Rows the data section lacks repeat the last one received; a joint that received none
    // holds zeros, and the data section is in error.
    if (joint.motion.empty() && n > 0)
        errorText = kDataError;
    const std::uint64_t rows = std::max(rowCount, minFrames);
    const std::vector<double> last = joint.motion.empty() ? std::vector<double>(n, 0.0) : joint.motion.back();
    while (joint.motion.size() < rows)
        joint.motion.push_back(last);
}

} // namespace RUzod::DataIO
