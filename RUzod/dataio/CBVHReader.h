#pragma once
// Reads a BVH motion file (a HIERARCHY section describing a tree of joints with their offsets and
// channels, and a MOTION section of one line of numbers per frame) into a tree of joints, each
// holding its offset, its channel names and its columns of every data line. The reader reports
// nothing itself: it leaves an error text for its caller. Nothing is sized from a count the file
// declares; a data section far too short for the channels it has to fill is refused.

#include "RUzod/linalg/CMathDataObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace RUzod::DataIO {

// One ROOT, JOINT or End Site block.
class CBVHJoint : public CMathDataObject {
public:
    CBVHJoint() = default;
    // Destroys the subtree without recursion, so deeply nested files cannot exhaust the stack.
    ~CBVHJoint() override;
    CBVHJoint(const CBVHJoint&) = delete;
    CBVHJoint& operator=(const CBVHJoint&) = delete;

    std::string name;
    // Running number of ROOT and JOINT lines in file order; -1 marks an end site.
    std::int64_t index = 0;
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    CBVHJoint* parent = nullptr;
    std::vector<std::unique_ptr<CBVHJoint>> children;
    // As written in the file, in file order.
    std::vector<std::string> channels;
    // One row per frame, one value per channel in channel order.
    std::vector<std::vector<double>> motion;
};

class CBVHReader : public CMathDataObject {
public:
    static constexpr const char* kCannotOpen = "Cannot find or open BVH file";
    static constexpr const char* kDataError = "Error in data section of BVH file";

    // minFrames is the least frame count the caller is given (and every joint with channels is
    // padded to); underscoreEndSite names end sites End_Site rather than End Site.
    CBVHReader(std::uint64_t minFrames, bool underscoreEndSite);
    ~CBVHReader() override;
    CBVHReader(const CBVHReader&) = delete;
    CBVHReader& operator=(const CBVHReader&) = delete;

    // True when the file was opened and read to its end; errorText may still be set then. False
    // when it cannot be opened, and when its data section is refused (errorText says which).
    bool Read(std::u16string_view path);

    // Null while no error.
    const char* errorText = nullptr;
    std::unique_ptr<CBVHJoint> root;
    // The joint that OFFSET and CHANNELS lines apply to while parsing.
    CBVHJoint* current = nullptr;
    // The hierarchy lines as read (TABs kept, line-end CR dropped), each ended by a line feed.
    std::string hierarchyText;
    // The data lines split into tokens.
    std::vector<std::vector<std::string>> dataRows;
    double frameTime = 0.0;
    std::int64_t declaredFrames = 0;
    std::uint64_t rowCount = 0;
    // The frames the caller is to use: the data lines, or fewer when "Frames:" says so, and at
    // least minFrames.
    std::uint64_t frameCount = 0;
    // ROOT and JOINT lines, end sites excluded.
    std::uint64_t jointCount = 0;
    std::uint64_t column = 0;
    std::uint64_t minFrames = 1;
    bool underscoreEndSite = true;

    // Motion rows and values a data section too short for its channels may be padded to before
    // the file is refused (a well-formed file needs no padding, whatever its size).
    static constexpr std::uint64_t kMaxPaddedValues = std::uint64_t{1} << 20;

private:
    void ParseLine(std::string_view line);
    void AddJoint(std::string name, std::int64_t index);
    // Whether the motion table fits what the data section holds or the padding limit.
    bool MotionTableAcceptable() const;
    void Distribute();
    void FillJoint(CBVHJoint& joint);
};

} // namespace RUzod::DataIO
