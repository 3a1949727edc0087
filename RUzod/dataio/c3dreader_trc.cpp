#include "RUzod/dataio/c3dreader_trc.h"

#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace RUzod::DataIO {

namespace {

constexpr std::size_t kNameSlot = 100;
constexpr int kLabelsPerParameter = 255;

const char* const kKeywords[] = {"DataRate", "CameraRate",   "NumFrames",          "NumMarkers",
                                 "Units",    "OrigDataRate", "OrigDataStartFrame", "OrigNumFrames"};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A whole decimal integer (a leading 0 is no octal prefix, 0x no hexadecimal one).
bool ParseInt(std::string_view s, long long& out) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

bool ParseReal(std::string_view s, double& out) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

bool ParseFloat(std::string_view s, float& out) {
    double value = 0.0;
    if (!ParseReal(s, value))
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ParseIntTo(std::string_view s, int& out) {
    long long value = 0;
    if (!ParseInt(s, value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(value);
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next word of the line from `at` on (empty at the end), `at` moved past it.
std::string_view NextWord(std::string_view line, std::size_t& at) {
    while (at < line.size() && IsSpace(line[at]))
        ++at;
    const std::size_t start = at;
    while (at < line.size() && !IsSpace(line[at]))
        ++at;
    return line.substr(start, at - start);
}

// The whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    for (std::string_view word = NextWord(line, at); !word.empty(); word = NextWord(line, at))
        words.push_back(word);
    return words;
}

// The cells of a data row: tab-separated, or, in a row without tabs, whitespace-separated.
std::vector<std::string_view> Cells(std::string_view line) {
    std::vector<std::string_view> cells;
    if (line.find('\t') != std::string_view::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cells.push_back(
                Trim(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start)));
            if (tab == std::string_view::npos)
                break;
            start = tab + 1;
        }
        return cells;
    }
    return Words(line);
}

C3DParameter MakeParameter(const char* name, std::int8_t groupId, const char* description) {
    C3DParameter p;
    p.locked = true;
    p.name = name;
    p.groupId = groupId;
    p.hasDescription = true;
    p.description = description;
    return p;
}

C3DParameter ShortParameter(const char* name, std::int8_t groupId, int value, const char* description) {
    C3DParameter p = MakeParameter(name, groupId, description);
    p.type = 2;
    p.int16Values = {static_cast<std::int16_t>(value)};
    return p;
}

C3DParameter RealParameter(const char* name, std::int8_t groupId, float value, const char* description) {
    C3DParameter p = MakeParameter(name, groupId, description);
    p.type = 4;
    p.floatValues = {value};
    return p;
}

C3DParameter TextParameter(const char* name, std::int8_t groupId, const std::string& value,
                           std::size_t length, const char* description) {
    C3DParameter p = MakeParameter(name, groupId, description);
    p.type = -1;
    p.dimensionCount = 1;
    p.dimensions = {static_cast<std::uint8_t>(length)};
    p.charValues.assign(length, '\0');
    // An empty text of length 0 has no storage to copy into: no memcpy from or to a null pointer.
    std::copy_n(value.begin(), std::min(length, value.size()), p.charValues.begin());
    return p;
}

} // namespace

c3dreader_trc::c3dreader_trc() {
    openMode = "rt";
}

c3dreader_trc::~c3dreader_trc() = default;

bool c3dreader_trc::LoadText(std::FILE* f) {
    if (textLoaded)
        return true;
    std::rewind(f);
    std::string raw;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        raw.append(buffer, n);
    if (std::ferror(f))
        return false;
    text.clear();
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r')
            text.push_back(raw[i]);
        else if (i + 1 >= raw.size() || raw[i + 1] != '\n')
            text.push_back('\n');
    }
    textLoaded = true;
    return true;
}

bool c3dreader_trc::NextLine(std::string_view& line) {
    if (pos >= text.size())
        return false;
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    line = std::string_view(text).substr(pos, end - pos);
    pos = std::min(end + 1, text.size());
    return true;
}

namespace {

// The non-empty cells of a header line of names: tab-separated (so that a name may hold
// blanks), or whitespace-separated in a line without tabs.
std::vector<std::string_view> NameCells(std::string_view line) {
    std::vector<std::string_view> cells = Cells(line);
    std::erase_if(cells, [](std::string_view cell) { return cell.empty(); });
    return cells;
}

} // namespace

t_ErrVal c3dreader_trc::CheckKey(std::FILE* f) {
    if (!LoadText(f))
        return ERR_C3D_FREAD;
    pos = 0;
    // The first line: the key, the version, the coordinate format and, for the rest of the line,
    // whatever comment the writer left (often the path of the file it wrote, blanks and all).
    std::string_view line;
    if (!NextLine(line))
        return ERR_C3D_FREAD;
    std::size_t at = 0;
    const std::string_view key = NextWord(line, at);
    if (key.empty())
        return ERR_C3D_FREAD;
    if (key != "PathFileType")
        return ERR_TRC_NOT_TRC;
    long long value = 0;
    const std::string_view versionWord = NextWord(line, at);
    if (!ParseInt(versionWord, value) || value < INT16_MIN || value > INT16_MAX)
        return ERR_C3D_FREAD;
    version = static_cast<std::int16_t>(value);
    dataFormat = NextWord(line, at);
    if (dataFormat.empty() || dataFormat.size() >= kNameSlot)
        return ERR_C3D_FREAD;
    if (dataFormat != "(X/Y/Z)")
        return ERR_TRC_COORDINATE_FORMAT;
    comment = Trim(line.substr(at));
    return {};
}

t_ErrVal c3dreader_trc::ReadParameters(std::FILE* f) {
    if (t_ErrVal failure = CheckKey(f); failure.IsError())
        return failure;
    // Versions 3 and 4 name their values on a line of keywords; others give the values only.
    const std::size_t keywords = version == 4 ? 8 : version == 3 ? 5 : 0;
    std::string_view line;
    if (keywords > 0) {
        if (!NextLine(line))
            return ERR_TRC_FORMAT;
        const std::vector<std::string_view> words = Words(line);
        if (words.size() != keywords || !std::equal(words.begin(), words.end(), kKeywords))
            return ERR_TRC_FORMAT;
    }
    // The values: the rates and counts, and in version 4 the units and the original sampling.
    if (!NextLine(line))
        return ERR_TRC_FORMAT;
    const std::vector<std::string_view> values = Words(line);
    if (values.size() != (version == 4 ? 8u : 4u) || !ParseFloat(values[0], dataRate) ||
        !ParseFloat(values[1], cameraRate) || !ParseIntTo(values[2], frameCount) ||
        !ParseIntTo(values[3], markerCount))
        return ERR_TRC_FORMAT;
    if (version == 4) {
        if (values[4].size() >= kNameSlot || !ParseFloat(values[5], origDataRate) ||
            !ParseIntTo(values[6], origDataStartFrame) || !ParseIntTo(values[7], origFrameCount))
            return ERR_C3D_FREAD;
        units = values[4];
    }
    // A trial has a frame at least, as a C3D trial has.
    if (frameCount < 1)
        return ERR_C3D_READ_DATA;
    // Counts are checked against the text before anything is sized from them: every marker
    // needs a name and every frame a row.
    if (markerCount < 0 || static_cast<std::size_t>(markerCount) > text.size() - pos ||
        static_cast<std::size_t>(frameCount) > text.size() - pos)
        return ERR_TRC_FORMAT;
    // The marker names after "Frame#" and "Time", then a line of coordinate names, three a marker.
    if (!NextLine(line))
        return ERR_TRC_FORMAT;
    markerNamesOffset = static_cast<long>(line.data() - text.data());
    const std::vector<std::string_view> names = NameCells(line);
    if (names.size() < 2 || names[0] != "Frame#" || names[1] != "Time" ||
        names.size() - 2 < static_cast<std::size_t>(markerCount))
        return ERR_TRC_FORMAT;
    try {
        markerNames.assign(names.begin() + 2, names.begin() + 2 + markerCount);
        for (const std::string& name : markerNames)
            if (name.size() >= kNameSlot)
                return ERR_TRC_FORMAT;
        if (markerCount > 0) {
            if (!NextLine(line))
                return ERR_TRC_FORMAT;
            const std::vector<std::string_view> coordinates = Words(line);
            if (coordinates.size() < 3 * static_cast<std::size_t>(markerCount) ||
                std::any_of(coordinates.begin(), coordinates.end(),
                            [](std::string_view name) { return name.size() >= kNameSlot; }))
                return ERR_TRC_FORMAT;
        }
        BuildParameterSection();
    } catch (const std::bad_alloc&) {
        return lastError = ERR_C3D_ALLOC;
    }
    // The data rows begin on the line after the coordinate names.
    dataOffset = static_cast<long>(pos);
    return {};
}

void c3dreader_trc::BuildParameterSection() {
    groups.clear();
    parameters.clear();
    C3DGroup format;
    format.locked = true;
    format.id = -1;
    format.name = "TRC_FORMAT";
    format.hasDescription = true;
    format.description = "Parameters associated with the TRC data format.";
    groups.push_back(format);
    C3DGroup point;
    point.locked = true;
    point.id = -2;
    point.name = "POINT";
    point.hasDescription = true;
    point.description = "Group for 3D points";
    groups.push_back(point);

    parameters.push_back(ShortParameter("Version", 1, version, "TRC-format version number."));
    parameters.push_back(TextParameter("DataTypeString", 1, dataFormat, kNameSlot,
                                       "Data format std::string from the TRC file header line"));
    parameters.push_back(TextParameter("Comment", 1, comment, std::min<std::size_t>(comment.size(), 255),
                                       "Comment std::string from the TRC file header line"));
    const int keywords = version == 4 ? 8 : version == 3 ? 5 : 0;
    if (keywords >= 5) {
        parameters.push_back(RealParameter("DataRate", 1, dataRate, "TRC-format data rate."));
        parameters.push_back(RealParameter("CameraRate", 1, cameraRate, "TRC-format camera rate."));
        parameters.push_back(ShortParameter("NumFrames", 1, frameCount, "The number of frames in the file."));
        parameters.push_back(
            ShortParameter("NumMarkers", 1, markerCount, "The number of markers in the file."));
        parameters.push_back(TextParameter("Units", 1, units, kNameSlot, "Translation unit."));
    }
    if (keywords == 8) {
        parameters.push_back(RealParameter("OrigDataRate", 1, origDataRate,
                                           "The original data rate. If different from DataRate, the file is "
                                           "resampled."));
        parameters.push_back(
            ShortParameter("OrigDataStartFrame", 1, origDataStartFrame,
                           "The original data rate. If different from 1, the file is resampled."));
        parameters.push_back(
            ShortParameter("OrigNumFrames", 1, origFrameCount,
                           "The original data rate. If different from NumFrames, the file is "
                           "resampled."));
    }
    // The marker names in blocks of 255, as C3D files name many points: LABELS, LABELS2, ...
    const std::size_t names = markerNames.size();
    for (std::size_t first = 0, k = 1; first < names || k == 1; first += kLabelsPerParameter, ++k) {
        const std::size_t count = std::min<std::size_t>(kLabelsPerParameter, names - first);
        C3DParameter labels = MakeParameter(C3DBlockParameterName("LABELS", static_cast<int>(k)).c_str(), 2,
                                            "Point labels from original data file");
        labels.type = -1;
        labels.dimensionCount = 2;
        labels.dimensions = {static_cast<std::uint8_t>(kNameSlot), static_cast<std::uint8_t>(count)};
        labels.charValues.assign(kNameSlot * count, '\0');
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(&labels.charValues[i * kNameSlot], markerNames[first + i].data(),
                        markerNames[first + i].size());
        parameters.push_back(std::move(labels));
    }
    parameters.push_back(TextParameter("UNITS", 2, units, kNameSlot, "Units from original data file"));
    parameters.push_back(ShortParameter("USED", 2, markerCount, "Number of points used"));
    parameters.push_back(ShortParameter("FRAMES", 2, frameCount, "Number of video frames"));
    parameters.push_back(RealParameter("SCALE", 2, 1.0f, "Point scale factor (always 1.0 for TRC files)"));
    parameters.push_back(
        ShortParameter("DATA_START", 2, 1, "First record of video/analog data (always 1 for TRC files)"));
    parameters.push_back(RealParameter("RATE", 2, dataRate, "Data (video) frame rate"));
}

namespace {

// The next data row at or after pos (rows of blanks only are skipped), or false at the end.
bool NextRow(const std::string& text, std::size_t& pos, std::string_view& row) {
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        row = std::string_view(text).substr(pos, end - pos);
        pos = end + 1;
        if (!Trim(row).empty())
            return true;
    }
    return false;
}

} // namespace

t_ErrVal c3dreader_trc::ReadHeader(std::FILE*) {
    if (dataOffset <= 0)
        return ERR_TRC_FORMAT;
    std::size_t at = static_cast<std::size_t>(dataOffset);
    std::string_view row;
    if (!NextRow(text, at, row))
        return ERR_TRC_FORMAT;
    const std::vector<std::string_view> cells = Cells(row);
    if (cells.size() < 2 || !ParseIntTo(cells[0], firstRowFrame) || !ParseFloat(cells[1], firstRowTime))
        return ERR_TRC_FORMAT;
    const double first = std::round(static_cast<double>(dataRate) * firstRowTime);
    if (!std::isfinite(first) || std::abs(first) > 1e15)
        return ERR_TRC_FORMAT;
    pointCount = markerCount;
    frameRate = dataRate;
    firstFrame = static_cast<std::int16_t>(static_cast<long long>(first));
    lastFrame = firstFrame + frameCount - 1;
    maxInterpolationGap = 0;
    scaleFactor = -1.0f;
    floatFormat = true;
    analogSamplesPerFrame = 0;
    analogValuesPerFrame = 1;
    analogChannelCount = 0;
    dataStartBlock = 0;
    labelRangeSection = false;
    labelRangeFirstBlock = 0;
    twoCharEventLabels = false;
    eventCount = 0;
    events.clear();
    return {};
}

t_ErrVal c3dreader_trc::ReadDataSection(std::FILE*) {
    if (dataOffset <= 0)
        return ERR_TRC_FORMAT;
    // Every frame needs a row: count them before sizing anything from the frame count.
    std::vector<std::string_view> rows;
    std::size_t at = static_cast<std::size_t>(dataOffset);
    for (std::string_view row; rows.size() < static_cast<std::size_t>(frameCount) && NextRow(text, at, row);)
        rows.push_back(row);
    if (rows.size() < static_cast<std::size_t>(frameCount))
        return ERR_TRC_FORMAT;
    const std::size_t markers = markerNames.size();
    // A sample takes at least a few characters of a row (a number and a tab for each of x, y and
    // z); rows cut short leave their last samples invalid, but a file far too short for the
    // samples it asks for is no TRC file, and nothing is sized from it.
    if (markers > 0 && rows.size() > text.size() / markers)
        return ERR_TRC_FORMAT;
    try {
        points.assign(markers, {});
        for (std::size_t m = 0; m < markers; ++m) {
            points[m].label = markerNames[m];
            points[m].samples.assign(rows.size(), {});
        }
    } catch (const std::bad_alloc&) {
        return lastError = ERR_C3D_ALLOC;
    }
    dataRead = true;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const std::vector<std::string_view> cells = Cells(rows[j]);
        int frame = 0;
        float time = 0.0f;
        if (cells.size() < 2 || !ParseIntTo(cells[0], frame) || !ParseFloat(cells[1], time))
            return ERR_TRC_FORMAT;
        for (std::size_t m = 0; m < markers; ++m) {
            C3DPointSample& s = points[m].samples[j];
            float* xyz[3] = {&s.x, &s.y, &s.z};
            bool valid = true;
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t c = 2 + 3 * m + k;
                if (c >= cells.size() || cells[c].empty()) {
                    valid = false;
                    continue;
                }
                if (!ParseFloat(cells[c], *xyz[k]))
                    return ERR_TRC_FORMAT;
            }
            s.cameras = 0;
            s.residual = valid ? 0.0f : -1.0f;
        }
    }
    return {};
}

} // namespace RUzod::DataIO
