#pragma once
// Reads a C3D motion-capture file (512-byte blocks: a header, a parameter section of groups and
// parameters, and a data section of 3-D point and analog samples) into memory, for the model's
// C3D input to copy into its folders. The file's own number format (Intel, DEC or MIPS) is
// decoded explicitly, whatever the machine's byte order. Every count the file declares is
// checked against the file before anything is sized from it. The parameter section reaches from
// its first block to its declared end or to the data, whichever is later; a header whose first
// frame lies after its last is refused when the file is opened.

#include "RUzod/linalg/CMathDataObject.h"
#include "core/t_ErrVal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace RUzod::DataIO {

// A group of the parameter section; its parameters name it by -id.
struct C3DGroup {
    bool locked = false;
    std::int8_t id = 0;
    std::string name;
    bool hasDescription = false;
    std::string description;
};

// A parameter of the parameter section: a named array of characters, bytes, 16-bit integers or
// 32-bit reals. Character arrays run first dimension fastest.
struct C3DParameter {
    bool locked = false;
    std::string name;
    std::int8_t groupId = 0;
    // -1 characters, 1 bytes, 2 16-bit integers, 4 32-bit reals, 0 no values.
    std::int8_t type = 0;
    std::int8_t dimensionCount = 0;
    std::vector<std::uint8_t> dimensions;
    std::vector<char> charValues;
    std::vector<std::int16_t> int16Values;
    std::vector<float> floatValues;
    bool hasDescription = false;
    std::string description;

    // The product of the dimensions (1 without dimensions).
    std::size_t ElementCount() const;
};

struct C3DEvent {
    float time = 0.0f;
    char label[5] = {};
    bool displayed = false;
};

// One frame of one point. An invalid sample has residual -1 and cameras 0.
struct C3DPointSample {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int8_t cameras = 0;
    float residual = 0.0f;
};

struct C3DPoint {
    std::string label;
    std::vector<C3DPointSample> samples;
};

// Samples of one analog channel: frame f, sub-sample s at f·n + s (n samples per frame).
struct C3DAnalogChannel {
    std::string label;
    std::vector<float> samples;
};

class c3dreader : public CMathDataObject {
public:
    c3dreader();
    ~c3dreader() override;
    c3dreader(const c3dreader&) = delete;
    c3dreader& operator=(const c3dreader&) = delete;

    // Opens the file (a UTF-8 path) and reads everything but the data section. A failure is also
    // kept in lastError (except "already open"); renaming warnings go to warnings.
    t_ErrVal OpenFile(const std::string& fileName);
    // Reads the point and analog samples after a successful open; with checkLabels, labels must
    // be unique.
    t_ErrVal ReadData(bool checkLabels);
    // The parameter of the named group, by exact names.
    t_ErrVal FindParameter(std::string_view groupName, std::string_view parameterName, C3DParameter*& out);
    // Frees everything read and closes the file. Always succeeds.
    t_ErrVal CloseFile();

    t_ErrVal CheckUniqueNames(bool rename);
    t_ErrVal CheckPointLabels();
    t_ErrVal CheckAnalogLabels();

    // Convert count values in place from the file's number format (their memory holds the
    // bytes as stored) to the machine's.
    t_ErrVal ConvertShorts(std::int16_t* values, int processorType, std::size_t count);
    t_ErrVal ConvertFloats(float* values, int processorType, std::size_t count);

    // The number of frames, lastFrame - firstFrame + 1, or 0 when that is not positive.
    int FrameCount() const;

    // --- What the file holds, after OpenFile and ReadData ---
    std::uint8_t parameterBlockCount = 0;
    std::int8_t processorType = 0;
    bool dataRead = false;
    bool analogUnsigned = false;
    bool fileOpen = false;
    std::string openMode = "rb";
    int pointCount = 0;
    int analogSamplesPerFrame = 0;
    int firstFrame = 0;
    int lastFrame = 0;
    int maxInterpolationGap = 0;
    float scaleFactor = 0.0f;
    int dataStartBlock = 0;
    int analogValuesPerFrame = 0;
    float frameRate = 0.0f;
    bool labelRangeSection = false;
    int labelRangeFirstBlock = 0;
    bool twoCharEventLabels = false;
    int eventCount = 0;
    std::vector<C3DEvent> events;
    int analogChannelCount = 0;
    bool floatFormat = false;
    std::vector<C3DParameter> parameters;
    std::vector<C3DGroup> groups;
    std::vector<C3DPoint> points;
    std::vector<C3DAnalogChannel> analogChannels;
    int pointLabelParameterCount = 0;
    std::vector<C3DParameter*> pointLabelParameters;
    int analogLabelParameterCount = 0;
    std::vector<C3DParameter*> analogLabelParameters;
    t_ErrVal lastError;
    std::vector<t_ErrVal> warnings;

protected:
    virtual t_ErrVal CheckKey(std::FILE* f);
    virtual t_ErrVal ReadHeader(std::FILE* f);
    virtual t_ErrVal ReadParameters(std::FILE* f);
    virtual t_ErrVal ReadDataSection(std::FILE* f);

    // The file's size in bytes, or -1 when it cannot be told.
    long FileSize(std::FILE* f) const;
    // Collects LABELS, LABELS2, ... of the group into the list; fails when LABELS is missing.
    t_ErrVal CollectLabelParameters(const char* group, std::vector<C3DParameter*>& list, int& count);

    std::FILE* file = nullptr;

private:
    t_ErrVal ReadParameterRecord(std::FILE* f, std::int8_t nameLength, std::int8_t id, long sectionEnd,
                                 long fileSize, long& next, bool& last);
    t_ErrVal ReadAnalogBlocks(std::vector<int>& analogFirst, std::vector<const C3DParameter*>& analogBlock);
};

// The name of the k-th label, offset or scale parameter of a block: "LABELS", "LABELS2", ...
std::string C3DBlockParameterName(const char* base, int k);

// Entry `index` of a character parameter of dimensions [length, count]: length characters, NUL
// characters dropped. Fails with "Non-char" when the parameter holds no characters.
t_ErrVal C3DCharEntry(const C3DParameter& parameter, std::size_t index, std::string& out);

} // namespace RUzod::DataIO
