#pragma once
// Reads a TRC file (a text file of labelled 3-D marker trajectories) into the data model of the
// C3D reader, so that the model's C3D input treats both alike. The file is read line by line: the
// first line's comment is the rest of that line, whatever it holds (writers put the path of the
// file there, blanks included); the data rows are read in tab-separated cells, so that an empty
// cell marks its marker's sample invalid and leaves the other columns in place.

#include "RUzod/dataio/c3dreader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace RUzod::DataIO {

class c3dreader_trc : public c3dreader {
public:
    c3dreader_trc();
    ~c3dreader_trc() override;

    // --- The TRC header as read ---
    std::int16_t version = 0;
    std::string dataFormat;
    std::string comment;
    // Text positions (CR removed) of the line of marker names and of the first data row; -1 until
    // known.
    long markerNamesOffset = -1;
    long dataOffset = -1;
    int firstRowFrame = 0;
    float firstRowTime = 0.0f;
    float dataRate = 0.0f;
    float cameraRate = 0.0f;
    int frameCount = 0;
    int markerCount = 0;
    std::string units;
    float origDataRate = 0.0f;
    int origDataStartFrame = 0;
    int origFrameCount = 0;
    std::vector<std::string> markerNames;

protected:
    t_ErrVal CheckKey(std::FILE* f) override;
    t_ErrVal ReadHeader(std::FILE* f) override;
    t_ErrVal ReadParameters(std::FILE* f) override;
    t_ErrVal ReadDataSection(std::FILE* f) override;

private:
    // Reads the whole file once, line ends made LF.
    bool LoadText(std::FILE* f);
    // The line at pos (without its line end), pos moved to the next one; false at the end of the
    // text.
    bool NextLine(std::string_view& line);
    void BuildParameterSection();

    std::string text;
    bool textLoaded = false;
    std::size_t pos = 0;
};

} // namespace RUzod::DataIO
