/*
 * Reads a C3D motion-capture file into groups, parameters, events, point trajectories and analog
 * channels. OpenFile checks the key, then reads the parameter section before the header, because
 * the processor type stored in the section decides how the header's numbers are decoded. It then
 * makes names unique and collects the label parameters. ReadData comes second and uses the counts,
 * scale factor and data start block left by OpenFile to fill points and analogChannels. Failures
 * travel as t_ErrVal values, and CloseFile drops the parsed lists and the stream.
 */
#include "RUzod/dataio/c3dreader.h"

#include "RUzod/ErrorValues.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace RUzod::DataIO {

namespace {

constexpr int kIntel = 84;
constexpr int kDec = 85;
constexpr int kMips = 86;
constexpr long kBlock = 512;
// Point labels per label parameter: LABELS holds points 0-254, LABELS2 the next 255, ...
constexpr int kLabelsPerParameter = 255;

// DecodeShort and DecodeFloat treat a type they do not know as little-endian, so callers test the
// type here before they decode.
bool KnownProcessor(int processorType) {
    return processorType == kIntel || processorType == kDec || processorType == kMips;
}

// A 16-bit integer stored as b[0] b[1] in the file's format.
std::int16_t DecodeShort(const unsigned char* b, int processorType) {
    // The bytes 01 02 give 0x0102 = 258 for MIPS and 0x0201 = 513 for the other two types.
    const unsigned v = processorType == kMips ? (unsigned(b[0]) << 8) | b[1] : (unsigned(b[1]) << 8) | b[0];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// A 32-bit real stored as b[0] b[1] b[2] b[3] in the file's format. DEC reals are the IEEE value
// times four, with their 16-bit halves swapped.
float DecodeFloat(const unsigned char* b, int processorType) {
    // Holds the value's bytes from least to most significant, whatever the order in the file.
    unsigned char le[4];
    if (processorType == kMips) {
        le[0] = b[3], le[1] = b[2], le[2] = b[1], le[3] = b[0];
    } else if (processorType == kDec) {
        le[0] = b[2], le[1] = b[3], le[2] = b[0], le[3] = b[1];
        // Taking 1 from the top byte lowers the exponent by 2, which divides by four: the DEC
        // bytes 80 40 00 00 become 00 00 80 40 (4.0) and then 00 00 80 3F (1.0). A zero has no
        // exponent to lower and its top byte would wrap to FF, so it stays as it is.
        if (le[0] | le[1] | le[2] | le[3])
            le[3] = static_cast<unsigned char>(le[3] - 1);
    } else {
        std::memcpy(le, b, 4);
    }
    // Shifts build the bit pattern by value, so the result does not depend on the byte order of
    // the machine running this.
    const std::uint32_t bits = std::uint32_t(le[0]) | (std::uint32_t(le[1]) << 8) |
                               (std::uint32_t(le[2]) << 16) | (std::uint32_t(le[3]) << 24);
    return std::bit_cast<float>(bits);
}

// A count word: negative values are their unsigned 16-bit value.
int CountWord(std::int16_t word) {
    // A count of 40000 comes out of DecodeShort as -25536 and is turned back into 40000 here;
    // without this, counts above 32767 would be negative.
    return static_cast<std::uint16_t>(word);
}

// A count of zero succeeds without touching the stream or the pointer, which matters for empty
// vectors, whose data() may be null. A partial read counts as a failure.
bool ReadBytes(std::FILE* f, void* out, std::size_t count) {
    return count == 0 || std::fread(out, 1, count, f) == count;
}

// The number of entries of a label parameter of dimensions [length, count] (count 1 for a
// single dimension, 0 without dimensions).
std::size_t LabelEntries(const C3DParameter& p) {
    if (p.dimensions.empty())
        return 0;
    return p.dimensions.size() == 1 ? 1 : p.dimensions[1];
}

} // namespace

// Multiplies the dimensions, so [4, 20] gives 80. A parameter without dimensions is a single value
// and gives 1; a zero dimension gives 0.
std::size_t C3DParameter::ElementCount() const {
    std::size_t count = 1;
    for (const std::uint8_t d : dimensions)
        count *= d;
    return count;
}

// Block 1 has the bare name and later blocks carry their number: LABELS, LABELS2, LABELS3.
std::string C3DBlockParameterName(const char* base, int k) {
    return k <= 1 ? std::string(base) : std::string(base) + std::to_string(k);
}

// Cuts one fixed-length entry out of the character block: with dimensions [4, 20], index 2 covers
// characters 8 to 11. Without dimensions the whole text is entry 0. NUL characters are dropped but
// padding blanks stay. A zero length gives an empty text and no error, even for a parameter
// without characters.
t_ErrVal C3DCharEntry(const C3DParameter& parameter, std::size_t index, std::string& out) {
    out.clear();
    const std::size_t length =
        parameter.dimensions.empty() ? parameter.charValues.size() : parameter.dimensions[0];
    if (length == 0)
        return {};
    if (parameter.charValues.empty())
        return ERR_C3D_NONCHAR_DATA;
    const std::size_t first = index * length;
    // An entry must lie wholly inside the stored characters; a partial last entry is refused
    // rather than shortened.
    if (first + length > parameter.charValues.size())
        return ERR_C3D_READ_DATA;
    for (std::size_t k = first; k < first + length; ++k)
        if (parameter.charValues[k] != '\0')
            out.push_back(parameter.charValues[k]);
    return {};
}

c3dreader::c3dreader() = default;

c3dreader::~c3dreader() {
    CloseFile();
}

// Both ends are included: frames 1 to 100 make 100 frames.
int c3dreader::FrameCount() const {
    return std::max(0, lastFrame - firstFrame + 1);
}

// Measures by seeking to the end and then goes back to where the stream was. ReadDataSection needs
// that, since it asks for the size after ReadData has placed the stream at the data. Returns -1
// when the position or the end cannot be reached.
long c3dreader::FileSize(std::FILE* f) const {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return size;
}

t_ErrVal c3dreader::OpenFile(const std::string& fileName) {
    if (fileOpen)
        return ERR_C3D_ALREADY_OPEN;
    // The record reader appends to these lists, so they must start empty.
    groups.clear();
    parameters.clear();
    events.clear();
    file = std::fopen(fileName.c_str(), openMode.c_str());
    if (!file)
        return lastError = ERR_C3D_OPEN;
    // Set before the checks below, so that CloseFile closes the stream even when one of them
    // fails.
    fileOpen = true;
    t_ErrVal failure = CheckKey(file);
    // The order is fixed: ReadParameters sets processorType, and ReadHeader decodes every number
    // with it.
    if (failure.IsEmpty())
        failure = ReadParameters(file);
    if (failure.IsEmpty())
        failure = ReadHeader(file);
    if (failure.IsError())
        return lastError = failure;
    // CheckUniqueNames renames at most one item per call, so it runs again until a pass finds
    // nothing. Recording the warning before the next pass also changes the number used in the next
    // suffix. Duplicate group ids cannot be renamed away and end the open.
    for (;;) {
        failure = CheckUniqueNames(true);
        if (failure == ERR_C3D_GROUP_NAMES_RENAMED || failure == ERR_C3D_PARAMETER_NAMES_RENAMED) {
            warnings.push_back(failure);
            continue;
        }
        if (failure.IsError())
            return lastError = failure;
        break;
    }
    // Runs after the renaming, because the lookup goes by name. A file with points but no
    // POINT:LABELS is refused; one without points needs no labels.
    if (pointCount != 0) {
        failure = CollectLabelParameters("POINT", pointLabelParameters, pointLabelParameterCount);
        if (failure.IsError()) {
            PrintMessage("POINT:LABELS not found in the C3D file.\n");
            return lastError = failure;
        }
    }
    if (analogChannelCount != 0) {
        failure = CollectLabelParameters("ANALOG", analogLabelParameters, analogLabelParameterCount);
        if (failure.IsError()) {
            PrintMessage("ANALOG:LABELS not found in the C3D file.\n");
            return lastError = failure;
        }
    }
    return {};
}

// Gathers LABELS, LABELS2 and so on until a name is missing. Only a missing first block is an
// error; with LABELS and LABELS3 present, the list ends after LABELS. The list holds pointers into
// the parameters vector, so adding or removing parameters afterwards would leave them dangling.
t_ErrVal c3dreader::CollectLabelParameters(const char* group, std::vector<C3DParameter*>& list, int& count) {
    list.clear();
    count = 0;
    for (int k = 1;; ++k) {
        C3DParameter* found = nullptr;
        const t_ErrVal lookup = FindParameter(group, C3DBlockParameterName("LABELS", k), found);
        if (lookup.IsError())
            return k == 1 ? lookup : t_ErrVal();
        list.push_back(found);
        ++count;
    }
}

t_ErrVal c3dreader::CloseFile() {
    groups.clear();
    parameters.clear();
    events.clear();
    // These point into the parameters cleared above and must go with them.
    pointLabelParameters.clear();
    analogLabelParameters.clear();
    if (dataRead) {
        points.clear();
        analogChannels.clear();
        dataRead = false;
    }
    if (fileOpen && file)
        std::fclose(file);
    // With the pointer reset, a second call, such as the destructor's after an explicit close,
    // does not close the stream twice.
    file = nullptr;
    return {};
}

// Needs a successful OpenFile first. The label check has to follow the read, because it compares
// the labels that ReadDataSection puts into points and analogChannels.
t_ErrVal c3dreader::ReadData(bool checkLabels) {
    if (!fileOpen || !file)
        return ERR_C3D_READ_DATA;
    // Blocks count from 1, so data start block 11 means byte 10 * 512 = 5120. A block number of 0
    // skips the seek and is refused in ReadDataSection.
    if (dataStartBlock >= 1 && std::fseek(file, (long(dataStartBlock) - 1) * kBlock, SEEK_SET) != 0)
        return ERR_C3D_READ_DATA;
    t_ErrVal failure = ReadDataSection(file);
    if (failure.IsEmpty() && checkLabels) {
        failure = CheckPointLabels();
        if (failure.IsEmpty())
            failure = CheckAnalogLabels();
    }
    return failure;
}

// Finds the group by exact name, then the first parameter of that name which belongs to it. On
// failure out is left untouched; on success it points into the parameters vector and is valid only
// while that vector is unchanged.
t_ErrVal c3dreader::FindParameter(std::string_view groupName, std::string_view parameterName,
                                  C3DParameter*& out) {
    if (groups.empty() || groups.front().name.empty())
        return ERR_C3D_NO_GROUP_SECTION;
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const C3DGroup& g) { return g.name == groupName; });
    if (group == groups.end())
        return ERR_C3D_NO_GROUP_SECTION;
    // Group records carry negative ids and parameters the positive counterpart: the group with id
    // -3 owns the parameters with groupId 3.
    for (C3DParameter& p : parameters)
        if (p.groupId == -group->id && p.name == parameterName) {
            out = &p;
            return {};
        }
    return ERR_C3D_NO_PARAMETER_SECTION;
}

// Converts in place: the values hold raw file bytes on entry and native integers on return.
// Calling it twice on the same values would decode them twice.
t_ErrVal c3dreader::ConvertShorts(std::int16_t* values, int type, std::size_t count) {
    if (!KnownProcessor(type)) {
        PrintMessage("Error: Unsupported integer type in c3d file\n");
        return ERR_C3D_ELEMENT_TYPE;
    }
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b[2];
        std::memcpy(b, &values[i], 2);
        values[i] = DecodeShort(b, type);
    }
    return {};
}

t_ErrVal c3dreader::ConvertFloats(float* values, int type, std::size_t count) {
    if (!KnownProcessor(type))
        return ERR_C3D_ELEMENT_TYPE;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b[4];
        std::memcpy(b, &values[i], 4);
        values[i] = DecodeFloat(b, type);
    }
    return {};
}

t_ErrVal c3dreader::CheckKey(std::FILE* f) {
    unsigned char key[2];
    std::rewind(f);
    if (!ReadBytes(f, key, 2))
        return ERR_C3D_FREAD;
    // Only the second byte is the key; the first is the number of the parameter block, which
    // ReadParameters uses.
    if (key[1] != 0x50)
        return ERR_C3D_NOT_C3D;
    return {};
}

// Walks the chain of group and parameter records. Each record tells where the next one starts, and
// the walk ends at a zero name length or id, at a record marked as the last, or at the end of the
// section.
t_ErrVal c3dreader::ReadParameters(std::FILE* f) {
    std::rewind(f);
    signed char block = 0;
    if (!ReadBytes(f, &block, 1))
        return ERR_C3D_FREAD;
    // The byte is read as signed, so values from 128 up appear negative and are refused together
    // with 0.
    if (block < 1)
        return ERR_C3D_READ_DATA;
    // Block 2, for example, starts at byte 512.
    const long start = (long(block) - 1) * kBlock;
    unsigned char head[4];
    if (std::fseek(f, start, SEEK_SET) != 0 || !ReadBytes(f, head, 4))
        return ERR_C3D_FREAD;
    parameterBlockCount = head[2];
    processorType = static_cast<std::int8_t>(head[3]);
    const long fileSize = FileSize(f);
    if (fileSize < 0)
        return ERR_C3D_FREAD;
    // Records are read only inside the section: its declared blocks, or all the blocks before the
    // data when these start later (writers that count the blocks short let their records run on
    // into them), and never past the file.
    long sectionEnd = parameterBlockCount > 0 ? start + long(parameterBlockCount) * kBlock : fileSize;
    unsigned char dataStartWord[2];
    // The data start is word 9 of the header, at byte 16. It is read here because ReadHeader has
    // not run yet, and only when the processor type tells how to decode it.
    if (KnownProcessor(processorType) && std::fseek(f, 16, SEEK_SET) == 0 && ReadBytes(f, dataStartWord, 2)) {
        // With a section at byte 512 that declares 5 blocks, the declared end is 3072; a data
        // start block of 11 moves it to 5120.
        const long dataStart = (long(CountWord(DecodeShort(dataStartWord, processorType))) - 1) * kBlock;
        sectionEnd = std::max(sectionEnd, dataStart);
    }
    sectionEnd = std::min(sectionEnd, fileSize);
    // The first record follows the four section bytes just read.
    long next = start + 4;
    for (;;) {
        if (next + 2 > sectionEnd)
            break;
        signed char pair[2];
        if (std::fseek(f, next, SEEK_SET) != 0 || !ReadBytes(f, pair, 2))
            return ERR_C3D_FREAD;
        // Both bytes are signed. A negative name length marks a locked item, and the sign of the
        // id separates groups from parameters, so only zero ends the chain.
        if (pair[0] == 0 || pair[1] == 0)
            break;
        bool last = false;
        const t_ErrVal failure = ReadParameterRecord(f, pair[0], pair[1], sectionEnd, fileSize, next, last);
        if (failure.IsError())
            return failure;
        if (last)
            break;
    }
    return {};
}

// Reads one record, with the stream just after its name length and id, and appends a group or a
// parameter. Sets next to the start of the following record and last when there is none. The item
// is appended only after all its parts have been read.
t_ErrVal c3dreader::ReadParameterRecord(std::FILE* f, std::int8_t nameLength, std::int8_t id, long sectionEnd,
                                        long fileSize, long& next, bool& last) {
    // Every part is checked before it is read or sized: a part that would run past the file's
    // end would come up short; one that leaves the section is no record of it.
    t_ErrVal outside;
    // Checks the bytes from the current position on and keeps the reason in outside, for failed()
    // to report. The file's end is tested first, so a part beyond both limits counts as a short
    // read.
    const auto fits = [&](std::size_t bytes) {
        const long here = std::ftell(f);
        const auto end = static_cast<unsigned long long>(here) + bytes;
        if (here < 0 || end > static_cast<unsigned long long>(fileSize))
            outside = ERR_C3D_FREAD;
        else if (end > static_cast<unsigned long long>(sectionEnd))
            outside = ERR_C3D_READ_DATA;
        return outside.IsEmpty();
    };
    // The failure of a part that could not be read: where it lies, else a short read.
    const auto failed = [&] { return outside.IsError() ? outside : ERR_C3D_FREAD; };
    const auto readText = [&](std::size_t length, std::string& out) {
        std::string text(length, '\0');
        if (!fits(length) || !ReadBytes(f, text.data(), length))
            return false;
        // Going through c_str() cuts the text at its first NUL.
        out.assign(text.c_str());
        return true;
    };
    // The sign carries the lock and the magnitude the length: -6 is a locked name of 6 characters.
    const bool locked = nameLength < 0;
    std::string name;
    if (!readText(static_cast<std::size_t>(std::abs(int(nameLength))), name))
        return failed();
    // Remembered because the offset word counts from its own position, not from the start of the
    // record.
    const long offsetPos = std::ftell(f);
    std::int16_t offsetWord = 0;
    if (!fits(2) || !ReadBytes(f, &offsetWord, 2))
        return failed();
    // An unknown processor type stops the parse here, at the first record, so the conversions
    // further down cannot fail for that reason.
    if (t_ErrVal failure = ConvertShorts(&offsetWord, processorType, 1); failure.IsError())
        return failure;
    // A description length of zero or less means that there is no description, which is not a
    // failure.
    const auto readDescription = [&](bool& has, std::string& text) {
        signed char length = 0;
        if (!fits(1) || !ReadBytes(f, &length, 1))
            return false;
        has = length > 0;
        return length <= 0 || readText(static_cast<std::size_t>(length), text);
    };
    try {
        if (id < 0) {
            C3DGroup group;
            group.locked = locked;
            group.id = id;
            group.name = std::move(name);
            if (!readDescription(group.hasDescription, group.description))
                return failed();
            groups.push_back(std::move(group));
        } else {
            C3DParameter p;
            p.locked = locked;
            p.name = std::move(name);
            p.groupId = id;
            signed char typeAndCount[2];
            if (!fits(2) || !ReadBytes(f, typeAndCount, 2))
                return failed();
            p.type = typeAndCount[0];
            p.dimensionCount = typeAndCount[1];
            // The type doubles as the element width in bytes, with -1 and 1 both meaning
            // characters. Type 0 has width 0, so no values are read for it.
            if (p.type != -1 && p.type != 1 && p.type != 2 && p.type != 4 && p.type != 0)
                return lastError = ERR_C3D_ELEMENT_TYPE;
            if (p.dimensionCount > 0) {
                p.dimensions.resize(static_cast<std::size_t>(p.dimensionCount));
                if (!fits(p.dimensions.size()) || !ReadBytes(f, p.dimensions.data(), p.dimensions.size()))
                    return failed();
            }
            // The product of up to 127 dimensions of up to 255 overflows: the bytes must fit the
            // file, so stop multiplying once they cannot.
            const std::size_t width = p.type == 0 ? 0 : static_cast<std::size_t>(std::abs(int(p.type)));
            // Starts at 1, so a parameter without dimensions still has one value; a zero dimension
            // leaves none.
            std::size_t count = 1;
            for (const std::uint8_t d : p.dimensions) {
                count *= d;
                if (width && count * width > static_cast<std::size_t>(fileSize))
                    return ERR_C3D_FREAD;
            }
            // Checked before the vectors are resized, so a false count cannot cause a large
            // allocation.
            if (!fits(count * width))
                return failed();
            if (p.type == -1 || p.type == 1) {
                p.charValues.resize(count);
                if (!ReadBytes(f, p.charValues.data(), count))
                    return ERR_C3D_FREAD;
            } else if (p.type == 2) {
                p.int16Values.resize(count);
                if (!ReadBytes(f, p.int16Values.data(), count * 2))
                    return ERR_C3D_FREAD;
                ConvertShorts(p.int16Values.data(), processorType, count);
            } else if (p.type == 4) {
                p.floatValues.resize(count);
                if (!ReadBytes(f, p.floatValues.data(), count * 4))
                    return ERR_C3D_FREAD;
                ConvertFloats(p.floatValues.data(), processorType, count);
            }
            if (!readDescription(p.hasDescription, p.description))
                return failed();
            parameters.push_back(std::move(p));
        }
    } catch (const std::bad_alloc&) {
        return lastError = ERR_C3D_ALLOC;
    }
    // The offset word leads from itself to the next record; writers may pad records. An offset
    // that leaves the section (some writers store one byte-swapped) gives way to the record's own
    // end, where the next record follows when nothing pads them.
    const long recordEnd = std::ftell(f);
    const long offset = static_cast<std::uint16_t>(offsetWord);
    // A zero offset marks the final record, which has already been stored by now.
    last = offset == 0;
    next = offsetPos + offset;
    if (!last && next > sectionEnd)
        next = recordEnd;
    // A next record that starts inside this one would be read from the middle of it. Refusing this
    // also makes next grow with each record, so the walk in ReadParameters must end.
    if (!last && next < recordEnd)
        return ERR_C3D_READ_DATA;
    return {};
}

// Decodes the fixed 512-byte header with the processor type found by ReadParameters. With an
// unknown type every number reads as 0, and ReadDataSection later refuses the zero data start
// block.
t_ErrVal c3dreader::ReadHeader(std::FILE* f) {
    unsigned char header[kBlock];
    std::rewind(f);
    if (!ReadBytes(f, header, sizeof header))
        return ERR_C3D_FREAD;
    const int type = processorType;
    // Words count from 1, so word 10 lies at byte 18; real takes a byte offset that counts from 0.
    const auto word = [&](int n) {
        return KnownProcessor(type) ? DecodeShort(header + 2 * (n - 1), type) : std::int16_t(0);
    };
    const auto real = [&](int byte) {
        return KnownProcessor(type) ? DecodeFloat(header + byte, type) : 0.0f;
    };
    pointCount = CountWord(word(2));
    analogValuesPerFrame = CountWord(word(3));
    firstFrame = CountWord(word(4));
    lastFrame = CountWord(word(5));
    // A trial has a frame at least: a first frame after the last one is no trial.
    if (lastFrame < firstFrame)
        return ERR_C3D_READ_DATA;
    maxInterpolationGap = CountWord(word(6));
    scaleFactor = real(12);
    // The sign of the scale factor selects the storage: negative means 4-byte reals, positive
    // means 2-byte integers to be multiplied by it.
    floatFormat = scaleFactor < 0.0f;
    dataStartBlock = CountWord(word(9));
    analogSamplesPerFrame = CountWord(word(10));
    // The header stores the analog values per frame over all channels: 40 values at 4 samples each
    // make 10 channels. The test avoids a division by zero in files without analog data.
    analogChannelCount = analogSamplesPerFrame == 0 ? 0 : analogValuesPerFrame / analogSamplesPerFrame;
    frameRate = real(20);
    labelRangeSection = word(148) == 12345;
    labelRangeFirstBlock = labelRangeSection ? CountWord(word(149)) : 0;
    twoCharEventLabels = word(150) != 12345;
    eventCount = CountWord(word(151));
    // The header has room for 18 events: 18 times of 4 bytes from byte 304 end exactly at 376,
    // where the display flags start. More would run into the next table.
    if (eventCount > 18)
        return ERR_C3D_EVENT_COUNT;
    events.clear();
    try {
        events.resize(static_cast<std::size_t>(eventCount));
    } catch (const std::bad_alloc&) {
        return lastError = ERR_C3D_ALLOC;
    }
    for (int i = 0; i < eventCount; ++i) {
        C3DEvent& event = events[static_cast<std::size_t>(i)];
        event.time = real(304 + 4 * i);
        // The flag is inverted: a zero byte means that the event is displayed.
        event.displayed = header[376 + i] == 0;
        std::memcpy(event.label, header + 396 + 4 * i, 4);
        // The file's four label characters need not end in NUL, so the terminator is added in the
        // fifth place.
        event.label[4] = '\0';
    }
    return {};
}

// Returns at the first clash, checking group names, then group ids, then parameter names within a
// group. With rename set, the later of two namesakes gets a suffix and the caller has to call
// again.
t_ErrVal c3dreader::CheckUniqueNames(bool rename) {
    const auto newName = [&](std::string& name) {
        // The number comes from the warnings recorded so far; with none, a second POINT becomes
        // POINT_DUPLICATE_ERR1. The caller must add a warning after each rename to move the number
        // on.
        name += "_DUPLICATE_ERR" + std::to_string(warnings.size() + 1);
    };
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (std::size_t j = i + 1; j < groups.size(); ++j)
            if (groups[i].name == groups[j].name) {
                PrintMessage("Error: group name %s found twice \n", groups[j].name.c_str());
                if (!rename)
                    return ERR_C3D_GROUP_NAMES;
                // Parameters refer to their group by id, so they stay attached to the renamed
                // group.
                newName(groups[j].name);
                return ERR_C3D_GROUP_NAMES_RENAMED;
            }
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (std::size_t j = i + 1; j < groups.size(); ++j)
            if (groups[i].id == groups[j].id)
                return ERR_C3D_GROUP_IDS;
    for (std::size_t i = 0; i < parameters.size(); ++i)
        for (std::size_t j = i + 1; j < parameters.size(); ++j)
            if (parameters[i].groupId == parameters[j].groupId && parameters[i].name == parameters[j].name) {
                if (!rename)
                    return ERR_C3D_PARAMETER_NAMES;
                newName(parameters[j].name);
                return ERR_C3D_PARAMETER_NAMES_RENAMED;
            }
    return {};
}

namespace {

// Returns the first item whose label occurs again, or null when all labels differ. Two empty
// labels count as equal. The pointer leads into the vector passed in.
template <class Item> const Item* FirstWithNamesake(const std::vector<Item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = 0; j < items.size(); ++j)
            if (i != j && items[i].label == items[j].label)
                return &items[i];
    return nullptr;
}

} // namespace

t_ErrVal c3dreader::CheckPointLabels() {
    if (const C3DPoint* twice = FirstWithNamesake(points)) {
        PrintMessage("Error: label %s found twice in the 3D point data section\n", twice->label.c_str());
        return ERR_C3D_POINT_LABELS;
    }
    return {};
}

t_ErrVal c3dreader::CheckAnalogLabels() {
    if (const C3DAnalogChannel* twice = FirstWithNamesake(analogChannels)) {
        PrintMessage("Error: label %s found twice in the analog data section\n", twice->label.c_str());
        return ERR_C3D_ANALOG_LABELS;
    }
    return {};
}

namespace {

// The analog scaling of one file: per channel offsets (integer or real) and scales.
struct AnalogScaling {
    // At most one of the two offset lists is needed; an empty one means no offsets of that kind,
    // and with both empty the offset is 0.
    std::vector<std::int16_t> intOffsets;
    std::vector<float> realOffsets;
    std::vector<float> scales;
    // A factor common to all channels, on top of each channel's own scale.
    float genScale = 1.0f;
};

// The first n values of a numeric parameter as reals; fails for characters or too few values.
t_ErrVal NumericValues(const C3DParameter& p, std::size_t n, std::vector<float>& out) {
    // Integers are taken when there are enough of them, otherwise reals. Values beyond the first n
    // are ignored.
    out.clear();
    if (!p.charValues.empty() || p.type == -1 || p.type == 1)
        return ERR_C3D_CHAR_DATA;
    if (p.int16Values.size() >= n)
        out.assign(p.int16Values.begin(), p.int16Values.begin() + static_cast<long>(n));
    else if (p.floatValues.size() >= n)
        out.assign(p.floatValues.begin(), p.floatValues.begin() + static_cast<long>(n));
    else
        return ERR_C3D_READ_DATA;
    return {};
}

} // namespace

// Expects the stream at the start of the data. Labels, scaling and sizes are all checked first;
// only then are the arrays sized and the frames decoded one by one.
t_ErrVal c3dreader::ReadDataSection(std::FILE* f) {
    const long fileSize = FileSize(f);
    const long dataStart = (long(dataStartBlock) - 1) * kBlock;
    if (dataStartBlock < 1 || fileSize < 0 || dataStart > fileSize)
        return ERR_C3D_READ_DATA;
    const std::size_t frames = static_cast<std::size_t>(FrameCount());
    const std::size_t pointTotal = static_cast<std::size_t>(pointCount);
    const std::size_t channels = static_cast<std::size_t>(analogChannelCount);

    // Point labels: LABELS, LABELS2, ... each naming up to 255 points, all present.
    std::vector<const C3DParameter*> pointLabels;
    if (pointCount > 0)
        for (int k = 1; k <= pointLabelParameterCount; ++k) {
            C3DParameter* found = nullptr;
            const std::string name = C3DBlockParameterName("LABELS", k);
            if (t_ErrVal lookup = FindParameter("POINT", name, found); lookup.IsError()) {
                PrintMessage("Error: POINT:%s not found in the file\n", name.c_str());
                return lookup;
            }
            pointLabels.push_back(found);
        }
    for (std::size_t i = 0; i < pointTotal; ++i) {
        // Point 300 belongs to block 1, entry 45, which is LABELS2. The fill further down indexes
        // without checks and relies on each point having passed this one.
        const std::size_t block = i / kLabelsPerParameter;
        if (block >= pointLabels.size() || i % kLabelsPerParameter >= LabelEntries(*pointLabels[block]))
            return ERR_C3D_READ_DATA;
    }

    // Analog blocks: labels, offsets, scales and the format, checked against the channel count.
    AnalogScaling scaling;
    std::vector<const C3DParameter*> channelLabels(channels, nullptr);
    std::vector<std::size_t> channelEntry(channels, 0);
    if (channels > 0) {
        // The first channel of the current block. It advances by the labels a block really holds,
        // so with 300 channels a full LABELS covers 0 to 254 and LABELS2 the other 45. OFFSET and
        // SCALE are split in the same way, with the same number in their names.
        std::size_t c = 0;
        for (int k = 1; k <= analogLabelParameterCount && c < channels; ++k) {
            C3DParameter* labels = nullptr;
            const std::string labelsName = C3DBlockParameterName("LABELS", k);
            if (t_ErrVal lookup = FindParameter("ANALOG", labelsName, labels); lookup.IsError()) {
                PrintMessage("Error: ANALOG:%s not found in the file\n", labelsName.c_str());
                return lookup;
            }
            const std::size_t n = std::min(channels - c, LabelEntries(*labels));
            for (std::size_t m = 0; m < n; ++m) {
                channelLabels[c + m] = labels;
                channelEntry[c + m] = m;
            }
            C3DParameter* offsets = nullptr;
            const std::string offsetName = C3DBlockParameterName("OFFSET", k);
            if (FindParameter("ANALOG", offsetName, offsets).IsError()) {
                PrintMessage(
                    "Warning: ANALOG:%s not found in the file, using a fallback OFFSET value of 0 for all "
                    "analog channels.\n",
                    offsetName.c_str());
            } else if (offsets->type == 2) {
                if (offsets->int16Values.size() < n)
                    return ERR_C3D_READ_DATA;
                // Only the first resize has an effect; in later blocks it keeps the offsets
                // already copied.
                scaling.intOffsets.resize(channels, 0);
                std::copy_n(offsets->int16Values.begin(), n,
                            scaling.intOffsets.begin() + static_cast<long>(c));
            } else if (offsets->type == 4) {
                if (offsets->floatValues.size() < n)
                    return ERR_C3D_READ_DATA;
                scaling.realOffsets.resize(channels, 0.0f);
                std::copy_n(offsets->floatValues.begin(), n,
                            scaling.realOffsets.begin() + static_cast<long>(c));
            } else {
                return ERR_C3D_CHAR_DATA;
            }
            C3DParameter* genScale = nullptr;
            // GEN_SCALE and FORMAT have no numbered blocks, so each pass finds the same parameter
            // again.
            if (FindParameter("ANALOG", "GEN_SCALE", genScale).IsError()) {
                PrintMessage(
                    "Warning: ANALOG:GEN_SCALE not found in the file, using a fallback GEN_SCALE value of "
                    "1.0.\n");
                scaling.genScale = 1.0f;
            } else {
                std::vector<float> value;
                if (t_ErrVal failure = NumericValues(*genScale, 1, value); failure.IsError())
                    return failure;
                scaling.genScale = value[0];
            }
            scaling.scales.resize(channels, 0.0f);
            C3DParameter* scales = nullptr;
            const std::string scaleName = C3DBlockParameterName("SCALE", k);
            if (FindParameter("ANALOG", scaleName, scales).IsError()) {
                PrintMessage(
                    "Warning: ANALOG:%s not found in the file, using a fallback SCALE value of 1.0 for all "
                    "analog channels.\n",
                    scaleName.c_str());
                std::fill_n(scaling.scales.begin() + static_cast<long>(c), n, 1.0f);
            } else {
                std::vector<float> values;
                if (t_ErrVal failure = NumericValues(*scales, n, values); failure.IsError())
                    return failure;
                std::copy(values.begin(), values.end(), scaling.scales.begin() + static_cast<long>(c));
            }
            C3DParameter* format = nullptr;
            if (FindParameter("ANALOG", "FORMAT", format).IsError()) {
                // Without FORMAT, integer samples count as signed. In a file of reals the flag
                // affects only integer offsets, which are then read as unsigned.
                analogUnsigned = floatFormat;
            } else {
                std::string text;
                if (t_ErrVal failure = C3DCharEntry(*format, 0, text); failure.IsError())
                    return failure;
                analogUnsigned = text == "UNSIGNED";
            }
            c += n;
        }
        // The label blocks ran out before all channels had a name, an offset and a scale.
        if (c < channels)
            return ERR_C3D_READ_DATA;
    }

    // The frames must lie in the file before anything is sized from their count.
    const std::size_t valueSize = scaleFactor < 0.0f ? 4 : 2;
    // Samples of one channel within one frame: 40 values over 10 channels give 4.
    const std::size_t perChannel =
        channels > 0 ? static_cast<std::size_t>(analogValuesPerFrame) / channels : 0;
    // Each point takes four values: x, y, z and a word with residual and cameras. With 20 points
    // and 40 analog values stored as integers, a frame has (80 + 40) * 2 = 240 bytes.
    const std::size_t frameBytes = (4 * pointTotal + perChannel * channels) * valueSize;
    // Zero has no sign to select the storage and would turn every integer coordinate into 0.
    if (scaleFactor == 0.0f)
        return ERR_C3D_SCALE_ZERO;
    if (static_cast<unsigned long long>(frames) * frameBytes >
        static_cast<unsigned long long>(fileSize - std::max(dataStart, std::ftell(f))))
        return ERR_C3D_READ_DATA;

    try {
        analogChannels.assign(channels, {});
        for (std::size_t m = 0; m < channels; ++m) {
            if (t_ErrVal failure = C3DCharEntry(*channelLabels[m], channelEntry[m], analogChannels[m].label);
                failure.IsError())
                return failure;
            // One run of samples over the whole trial: sample 1 of frame 2 at 4 per frame has
            // index 2 * 4 + 1 = 9.
            analogChannels[m].samples.assign(frames * perChannel, 0.0f);
        }
        points.assign(pointTotal, {});
        for (std::size_t i = 0; i < pointTotal; ++i) {
            const C3DParameter& labels = *pointLabels[i / kLabelsPerParameter];
            if (t_ErrVal failure = C3DCharEntry(labels, i % kLabelsPerParameter, points[i].label);
                failure.IsError())
                return failure;
            points[i].samples.assign(frames, {});
        }
        dataRead = true;
    } catch (const std::bad_alloc&) {
        return lastError = ERR_C3D_ALLOC;
    }

    const int type = processorType;
    if (frames > 0 && frameBytes > 0 && !KnownProcessor(type))
        return ERR_C3D_ELEMENT_TYPE;
    std::vector<unsigned char> frame(frameBytes);
    const bool real = scaleFactor < 0.0f;
    const float scale = scaleFactor;
    for (std::size_t fi = 0; fi < frames; ++fi) {
        if (!ReadBytes(f, frame.data(), frameBytes))
            return ERR_C3D_READ_DATA;
        const unsigned char* at = frame.data();
        for (std::size_t i = 0; i < pointTotal; ++i, at += 4 * valueSize) {
            C3DPointSample& s = points[i].samples[fi];
            int w = 0;
            bool valid = true;
            if (real) {
                s.x = DecodeFloat(at, type);
                s.y = DecodeFloat(at + 4, type);
                s.z = DecodeFloat(at + 8, type);
                const float fourth = DecodeFloat(at + 12, type);
                // Converting a real outside the int range is undefined, so such values, and NaN,
                // which fails both comparisons, mark the sample as invalid instead.
                valid = fourth > -2147483648.0f && fourth < 2147483648.0f;
                if (valid)
                    w = static_cast<int>(fourth) & 0xFFFF;
                // The low byte is the residual in units of the scale. The scale is negative for
                // reals, so the minus makes the result positive: a low byte of 2 at scale -0.1
                // gives 0.2.
                s.residual = static_cast<float>(w & 0xFF) * -scale;
            } else {
                s.x = DecodeShort(at, type) * scale;
                s.y = DecodeShort(at + 2, type) * scale;
                s.z = DecodeShort(at + 4, type) * scale;
                w = static_cast<std::uint16_t>(DecodeShort(at + 6, type));
                s.residual = static_cast<float>(w & 0xFF) * scale;
            }
            // The high byte holds the cameras: the word 0x0302 gives 3 cameras and a residual byte
            // of 2. A high byte from 0x80 up turns negative here, which marks an invalid point, as
            // with the word -1.
            s.cameras = static_cast<std::int8_t>(static_cast<std::uint8_t>(w >> 8));
            if (!valid || s.cameras < 0) {
                // A residual of -1 is how a caller recognises an invalid sample; x, y and z keep
                // what the file held.
                s.residual = -1.0f;
                s.cameras = 0;
            }
        }
        // The file stores one sample of every channel, then the next sample of every channel, so
        // the sample loop must be the outer one for the read position to stay in step.
        for (std::size_t sub = 0; sub < perChannel; ++sub)
            for (std::size_t m = 0; m < channels; ++m, at += valueSize) {
                double raw;
                if (real) {
                    raw = DecodeFloat(at, type);
                } else {
                    const std::int16_t v = DecodeShort(at, type);
                    // The stored word 0x9C40 is 40000 when unsigned and -25536 when signed.
                    raw = analogUnsigned ? double(static_cast<std::uint16_t>(v)) : double(v);
                }
                double offset = 0.0;
                if (!scaling.intOffsets.empty()) {
                    const std::int16_t o = scaling.intOffsets[m];
                    // Read in the same sense as the samples; otherwise an unsigned offset above
                    // 32767 would be wrong by 65536.
                    offset = analogUnsigned ? double(static_cast<std::uint16_t>(o)) : double(o);
                } else if (!scaling.realOffsets.empty()) {
                    offset = scaling.realOffsets[m];
                }
                // The offset is removed before scaling: a raw 2148 with offset 2048, scale 0.5 and
                // general scale 0.1 gives 5.
                analogChannels[m].samples[fi * perChannel + sub] =
                    static_cast<float>((raw - offset) * scaling.scales[m] * scaling.genScale);
            }
    }
    return {};
}

} // namespace RUzod::DataIO
