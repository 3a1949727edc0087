// "Save as Kivlang" of the C3D input: the file's header, groups, points and analog channels, and a
// marker model with its study, written as model text in nine files beside a main include file.

#include "KivModelLib/input/KivInputC3DExport.h"

#include "RUzod/dataio/c3dreader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using RUzod::DataIO::C3DParameter;
using RUzod::DataIO::c3dreader;

namespace {

// The text of the first file that cannot be opened; it ends the export.
struct OpenFailure {
    // Thrown by the open lambda in WriteFiles and turned into the return value by WriteC3DExport,
    // so it does not leave this file.
    std::string text;
};

// A text from the file made safe inside a quoted model string, which ends at the next double
// quotation mark and holds printable characters only: a double quotation mark becomes a single
// one, a control character (line ends, tabs) a blank and any other byte a question mark.
std::string QuotedText(std::string_view text) {
    // The result has as many bytes as the input, since each byte is replaced or kept one for one.
    // A character of two UTF-8 bytes therefore becomes two question marks.
    std::string safe;
    for (const char c : text) {
        // Plain char may be signed, and then a byte such as 0xE9 would be negative and pass the
        // test for control characters. The unsigned value sends it to the question mark branch,
        // which also takes 0x7F.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"')
            safe += '\'';
        else if (code < 0x20)
            safe += ' ';
        else if (code > 0x7E)
            safe += '?';
        else
            safe += c;
    }
    return safe;
}

// One output file: printf-style writes; closed when it goes out of scope.
class ModelTextFile {
public:
    // Mode "w" empties a file that already exists under this path, so a repeated export replaces
    // the earlier text.
    explicit ModelTextFile(const std::string& path) : m_file(std::fopen(path.c_str(), "w")) {}
    ~ModelTextFile() {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // The object owns the handle and its destructor closes it; a copy would close the same handle
    // a second time.
    ModelTextFile(const ModelTextFile&) = delete;
    ModelTextFile& operator=(const ModelTextFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // The format is argument 2 because the implicit object is argument 1, which lets the compiler
    // check callers' arguments against it. Text from the C3D file has to come in through %s, never
    // as the format itself. The handle must be open here, which the open lambda in WriteFiles
    // ensures before it hands a file out.
    __attribute__((format(printf, 2, 3))) void Write(const char* format, ...) {
        va_list arguments;
        va_start(arguments, format);
        std::vfprintf(m_file, format, arguments);
        va_end(arguments);
    }

private:
    std::FILE* m_file;
};

// Bit k of the camera byte, 0 or 1. The cast to unsigned keeps a negative byte from being
// sign-extended before the shift: -127 is 0x81, so bit 0 gives 1 and bits 1 to 6 give 0.
int Bit(std::int8_t cameras, int k) {
    return (static_cast<std::uint8_t>(cameras) >> k) & 1;
}

// The sign of the whole signed byte as text. For -127 it is "-1", which carries the top bit that
// the seven CamMask entries leave out.
const char* SignText(std::int8_t cameras) {
    return cameras > 0 ? "1" : cameras < 0 ? "-1" : "0";
}

// Element i of a parameter as model text: a quoted character, a signed integer or a real.
std::string ElementText(const C3DParameter& parameter, std::size_t i) {
    // 64 bytes are enough for the longest case: the largest float has 39 digits before the point,
    // and with a sign, the point, ten decimals and the terminator that makes 52.
    char text[64] = "";
    switch (parameter.type) {
    case -1: {
        // An index beyond the stored values yields a blank here and zero in the numeric cases, so
        // dimensions that promise more elements than were stored still give complete braces.
        const char c = i < parameter.charValues.size() ? parameter.charValues[i] : ' ';
        return "\"" + QuotedText(std::string(1, c)) + "\"";
    }
    case 1:
        // One-byte integers share charValues with the characters, and the cast reads them as
        // signed: byte 0xFF is written as -1.
        std::snprintf(text, sizeof(text), "%d",
                      i < parameter.charValues.size() ? static_cast<std::int8_t>(parameter.charValues[i])
                                                      : 0);
        break;
    case 2:
        std::snprintf(text, sizeof(text), "%d",
                      i < parameter.int16Values.size() ? parameter.int16Values[i] : 0);
        break;
    case 4:
        std::snprintf(text, sizeof(text), "%.10f",
                      i < parameter.floatValues.size() ? static_cast<double>(parameter.floatValues[i]) : 0.0);
        break;
    default:
        break;
    }
    return text;
}

// The nested braces of a parameter's elements: the last dimension outermost, the first (which
// varies fastest in storage) innermost.
void WriteNestedValues(std::string& out, const C3DParameter& parameter, int level, std::size_t& next) {
    // Each call writes one brace level and recurses until level rank - 1, where the elements
    // stand. With dimensions {2, 3}, level 0 has 3 items and level 1 has 2, which gives {{e0, e1},
    // {e2, e3}, {e4, e5}}. There must be at least one dimension, because the index rank - 1 -
    // level would be negative otherwise.
    const auto& dimensions = parameter.dimensions;
    const int rank = static_cast<int>(dimensions.size());
    const int items = dimensions[static_cast<std::size_t>(rank - 1 - level)];
    out += "{";
    for (int k = 0; k < items; ++k) {
        if (k > 0)
            out += ", ";
        if (level == rank - 1)
            out += ElementText(parameter, next++);
        else
            WriteNestedValues(out, parameter, level + 1, next);
    }
    out += "}";
}

void WriteParameterData(ModelTextFile& file, const C3DParameter& parameter) {
    // One-byte and two-byte integers both become KivInt. A type other than the four below gets no
    // Data member, while its folder, ID and description are still written by the caller.
    const char* kind = parameter.type == -1 ? "KivString" : parameter.type == 4 ? "KivFloat" : "KivInt";
    if (parameter.type != -1 && parameter.type != 1 && parameter.type != 2 && parameter.type != 4)
        return;
    // No dimensions means a single value, written without braces. This test has to come before
    // WriteNestedValues, which reads the last dimension.
    if (parameter.dimensions.empty()) {
        file.Write("%s Data = %s;\n", kind, ElementText(parameter, 0).c_str());
        return;
    }
    // A parameter with dimensions but no elements gets no Data member, rather than a pair of empty
    // braces.
    if (parameter.ElementCount() == 0)
        return;
    std::string nested;
    // The index of the next element in storage order; the recursion advances it.
    std::size_t next = 0;
    WriteNestedValues(nested, parameter, 0, next);
    file.Write("%s Data = %s;\n", kind, nested.c_str());
}

void WriteDescription(ModelTextFile& file, bool has, const std::string& text) {
    // The member is written in either case, with an empty string when the file has no description,
    // so model text that refers to Description finds it.
    file.Write("KivString Description = \"%s\";\n", has ? QuotedText(text).c_str() : "");
}

// Writes the files in order; the first that cannot be opened throws its OpenFailure.
void WriteFiles(const c3dreader& reader, const C3DExportSettings& settings,
                std::vector<std::string>& writtenPaths) {
    // The base is a path prefix used to open files, while baseName goes into the include lines,
    // which hold no directory. Both must end in the same file name for the includes to match the
    // files written here.
    const std::string base = settings.basePath;
    const std::string baseName = settings.baseName;
    const std::string objectName = settings.objectName;
    // The main file goes into the directory of the base path under its own name: base "out/run"
    // with mainName "all.kiv" gives "out/all.kiv" beside "out/run.Header.kiv".
    const std::filesystem::path mainPath = std::filesystem::path(base).parent_path() / settings.mainName;
    const bool allData = settings.readAllData;
    const bool model = settings.constructModel;
    const double scale = settings.pointsScale;
    // Both ends count, so frames 1 to 100 make 100; a last frame before the first gives 0 instead
    // of a negative count.
    const int frames = std::max(0, reader.lastFrame - reader.firstFrame + 1);
    // Samples per channel over the whole recording. With 48 analog values per frame, 16 channels
    // and 10 frames this is 48 / 16 * 10 = 30. The test for channels also avoids a division by
    // zero.
    const int analogRows =
        reader.analogChannelCount > 0 ? reader.analogValuesPerFrame / reader.analogChannelCount * frames : 0;
    // The header's count and the points really held may differ; the smaller one keeps the loops
    // inside the vector. The channel count below is limited in the same way.
    const int pointCount = std::min<int>(reader.pointCount, static_cast<int>(reader.points.size()));
    const int channelCount =
        std::min<int>(reader.analogChannelCount, static_cast<int>(reader.analogChannels.size()));

    // Opens one file for writing; one that cannot be opened ends the export with its text.
    auto open = [&](const std::string& path, const char* failure) {
        // Held by pointer because ModelTextFile can be neither copied nor moved.
        auto file = std::make_unique<ModelTextFile>(path);
        if (!file->IsOpen())
            throw OpenFailure{failure};
        // Recorded only after a successful open, so when a later file fails the caller still has
        // the list of those already created.
        writtenPaths.push_back(path);
        return file;
    };
    // Every event label, group name and parameter name must be a key of validNames, since at()
    // throws std::out_of_range for one that is not.
    auto label = [&](const std::string& text) { return settings.validNames.at(text); };
    // A point is a marker when the load gave a marker folder its name.
    auto isMarker = [&](int j) {
        // Markers are recognised by exact name. The data files and the mover files both ask here,
        // so a point falls on the same side in each of them.
        const std::string& name = settings.pointLabels[static_cast<std::size_t>(j)];
        return std::find(settings.markerNames.begin(), settings.markerNames.end(), name) !=
               settings.markerNames.end();
    };
    // Unchecked access: pointLabels needs an entry for each of the pointCount points, and
    // analogLabels one for each exported channel.
    auto pointLabel = [&](int j) { return settings.pointLabels[static_cast<std::size_t>(j)]; };
    auto channelLabel = [&](int k) { return settings.analogLabels[static_cast<std::size_t>(k)]; };

    {
        auto file = open(base + ".Header.kiv", "Failed to open the specified output header file\n");
        file->Write("KivFolder Header = {\n");
        const char* type = reader.processorType == 84   ? "PC"
                           : reader.processorType == 85 ? "DEC"
                           : reader.processorType == 86 ? "MIPS"
                                                        : nullptr;
        // Any other processor code leaves the FileType member out altogether.
        if (type != nullptr)
            file->Write("KivString FileType = \"%s\";\n", type);
        // In C3D files a negative scale factor marks data stored as reals and a positive one data
        // stored as scaled integers.
        file->Write("KivString DataType = \"%s\";\n", reader.scaleFactor > 0.0f ? "INT" : "REAL");
        file->Write("KivString DataSign = \"%s\";\n", reader.analogUnsigned ? "UNSIGNED" : "SIGNED");
        file->Write("KivInt No3DPoints = %d;\n", reader.pointCount);
        file->Write("KivInt TotalNoAnalogPer3DFrame = %d;\n", reader.analogValuesPerFrame);
        file->Write("KivInt FirstFrameNo = %d;\n", reader.firstFrame);
        file->Write("KivInt LastFrameNo = %d;\n", reader.lastFrame);
        file->Write("KivInt NoAnalogSamplesPer3DFrame = %d;\n", reader.analogSamplesPerFrame);
        file->Write("KivFloat VideoFrameRate = %.10f;\n", static_cast<double>(reader.frameRate));
        file->Write("KivInt Frames = {");
        // The comma follows each number but the last: frames 5 to 7 give {5,6,7}. With the last
        // frame before the first, the braces stay empty.
        for (int frame = reader.firstFrame; frame <= reader.lastFrame; ++frame)
            file->Write(frame < reader.lastFrame ? "%d," : "%d", frame);
        file->Write("};\n");
        file->Write("KivFolder Events = {\n");
        for (const RUzod::DataIO::C3DEvent& event : reader.events) {
            // The label is a fixed-size array that may fill its room without a terminator, so its
            // length is bounded by the array size.
            file->Write("KivFolder %s = {\n",
                        label(std::string(event.label, strnlen(event.label, sizeof(event.label)))).c_str());
            file->Write("KivString DisplayFlag = \"%s\";\n", event.displayed == 1 ? "ON" : "OFF");
            file->Write("KivFloat EventTime = %.10f;\n", static_cast<double>(event.time));
            file->Write("};");
        }
        // Closes Events and then Header.
        file->Write("};};");
    }
    {
        auto file = open(base + ".Groups.kiv", "Failed to open the specified output groups file\n");
        file->Write("KivFolder Groups = {\n");
        for (const RUzod::DataIO::C3DGroup& group : reader.groups) {
            file->Write("KivFolder %s = {\n", label(group.name).c_str());
            file->Write("KivInt ID = %d;\n", static_cast<std::int8_t>(group.id));
            file->Write("KivString locked = \"%s\";\n", group.locked == 1 ? "LOCKED" : "UNLOCKED");
            WriteDescription(*file, group.hasDescription, group.description);
            // Parameters lie in one flat list that is searched for every group; one whose id
            // matches no group is not written.
            for (const C3DParameter& parameter : reader.parameters) {
                // Groups carry the negative of the id their parameters carry: the group with id -3
                // owns the parameters with groupId 3.
                if (parameter.groupId != -group.id)
                    continue;
                file->Write("KivFolder %s = {\n", label(parameter.name).c_str());
                file->Write("KivInt ID = %d;\n", static_cast<int>(parameter.groupId));
                file->Write("KivString locked = \"%s\";\n", parameter.locked == 1 ? "LOCKED" : "UNLOCKED");
                WriteDescription(*file, parameter.hasDescription, parameter.description);
                WriteParameterData(*file, parameter);
                file->Write("};\n");
            }
            file->Write("};\n");
        }
        file->Write("};\n");
    }
    {
        auto file = open(mainPath.string(), "Failed to open the specified output file\n");
        // The prefix comes directly before the include, so "//" puts that line into the model text
        // as "//#include".
        auto include = [&](const char* prefix, const char* name) {
            file->Write("%s#include \"%s.%s\" \n", prefix, baseName.c_str(), name);
        };
        file->Write(" KivFolder %s ={ \n", objectName.c_str());
        include("", "Header.kiv");
        include("", "Groups.kiv");
        if (allData) {
            // Analog, Points.Markers and Points.Processed are included only under the flag that
            // also has them written further down.
            include("", "Analog.kiv");
            file->Write("KivFolder Points = {\n");
            include("", "Points.Markers.kiv");
            include("", "Points.Processed.kiv");
            file->Write("};\n");
        }
        if (model) {
            file->Write(" KivFolder Model ={ \n");
            include("", "MarkerListMover.kiv");
            include("//", "ProcessedListMover.kiv");
            file->Write(" }; \n");
        }
        file->Write(" }; \n");
    }
    // The header, the groups and the main file are written whatever the flags say; the point and
    // analog data follow only with readAllData.
    if (!allData)
        return;
    {
        // Both files stay open together because the loop sends each point to one or the other as
        // it meets it, keeping the points' order within each file.
        auto markers =
            open(base + ".Points.Markers.kiv", "Failed to open the specified output marker file\n");
        auto processed =
            open(base + ".Points.Processed.kiv", "Failed to open the specified output processed data file\n");
        markers->Write("KivFolder Markers = {\n");
        processed->Write("KivFolder ProcessedData = {\n");
        for (int j = 0; j < pointCount; ++j) {
            ModelTextFile& file = isMarker(j) ? *markers : *processed;
            const auto& samples = reader.points[static_cast<std::size_t>(j)].samples;
            // A point may hold fewer samples than there are frames; its lists then end early, and
            // all four have the same length n.
            const int n = std::min<int>(frames, static_cast<int>(samples.size()));
            file.Write("KivFolder %s = {\n", pointLabel(j).c_str());
            file.Write("KivFloat Pos = {");
            // The scale applies to the coordinates only; the residuals below are written as read.
            for (int i = 0; i < n; ++i)
                file.Write(i < n - 1 ? "{%.10f,%.10f,%.10f}," : "{%.10f,%.10f,%.10f}",
                           static_cast<double>(samples[i].x) * scale,
                           static_cast<double>(samples[i].y) * scale,
                           static_cast<double>(samples[i].z) * scale);
            file.Write("};\n");
            file.Write("KivFloat Residual = {");
            for (int i = 0; i < n; ++i)
                file.Write(i < n - 1 ? "%.10f," : "%.10f", static_cast<double>(samples[i].residual));
            file.Write("};\n");
            file.Write("KivFloat CamMask = {");
            for (int i = 0; i < n; ++i) {
                file.Write("{");
                // Bits 0 to 5 are written with a comma and bit 6 closes the braces, so every
                // sample has seven entries, lowest bit first.
                for (int k = 0; k < 6; ++k)
                    file.Write("%d,", Bit(samples[i].cameras, k));
                file.Write(i < n - 1 ? "%d}," : "%d}", Bit(samples[i].cameras, 6));
            }
            file.Write("};\n");
            file.Write("KivFloat Sign = {");
            for (int i = 0; i < n; ++i)
                file.Write(i < n - 1 ? "%s," : "%s", SignText(samples[i].cameras));
            file.Write("};\n");
            file.Write("};\n");
        }
        processed->Write("};\n");
        markers->Write("};\n");
    }
    {
        auto file = open(base + ".Analog.kiv", "Failed to open the specified analog output file\n");
        file->Write("KivFolder Analog = {\n");
        file->Write("KivFolder Data = {\n");
        for (int k = 0; k < channelCount; ++k) {
            const std::vector<float>& samples = reader.analogChannels[static_cast<std::size_t>(k)].samples;
            // Limited to what the channel really holds, as with the points.
            const int m = std::min<int>(analogRows, static_cast<int>(samples.size()));
            file->Write("KivFloat %s = {", channelLabel(k).c_str());
            for (int s = 0; s < m; ++s)
                file->Write(s < m - 1 ? "%.10f," : "%.10f", static_cast<double>(samples[s]));
            file->Write("};\n");
        }
        file->Write("};\n");
        file->Write("};");
    }
    if (!model)
        return;
    {
        // The study text includes the main file and then refers to the Model folder inside the
        // input object's folder, so objectName must be the one the main file declares.
        auto file = open(base + ".Main.kiv", "Failed to open the specified main output file\n");
        file->Write("  Main = { \n");
        file->Write("#include \"%s\"\n ", settings.mainName.c_str());
        file->Write(" KivanoStudy Study = { \n  ");
        file->Write("KivFolder &Model = .%s.Model; \n ", objectName.c_str());
        // Steps are the intervals between frames, one fewer than the frames. Frames 1 to 101 at
        // 100 per second give nStep 100, tStart 0.01 and tEnd 1.01, so a step equals one frame.
        file->Write("nStep=%d;\n  ", reader.lastFrame - reader.firstFrame);
        file->Write("Gravity = {0.0000, 0.00000,-9.81};\n ");
        file->Write("tStart=%.13f; \n ",
                    static_cast<double>(static_cast<float>(reader.firstFrame) / reader.frameRate));
        file->Write("tEnd= %.13f;\n ",
                    static_cast<double>(static_cast<float>(reader.lastFrame) / reader.frameRate));
        file->Write("}; \n ");
        file->Write(" }; \n");
    }
    {
        auto markers = open(base + ".MarkerListMover.kiv",
                            "Failed to open the specified marker list mover output file\n");
        auto processed = open(base + ".ProcessedListMover.kiv",
                              "Failed to open the specified processed list mover output file\n");
        // Both list files declare this frame beside their point folders, because the shared marker
        // text refers to it as ..GlobalRef.
        const char* globalRef = "KivFixedRefFrame GlobalRef= {KivDrawRefFrame drw={};};\n";
        markers->Write("KivFolder Markers = {\n%s", globalRef);
        processed->Write("KivFolder ProcessedData = {\n%s", globalRef);
        for (int j = 0; j < pointCount; ++j) {
            const bool marker = isMarker(j);
            ModelTextFile& file = marker ? *markers : *processed;
            const std::string name = pointLabel(j);
            const auto& samples = reader.points[static_cast<std::size_t>(j)].samples;
            // A point without samples has no first one to read, so a default sample supplies r0.
            const RUzod::DataIO::C3DPointSample first =
                samples.empty() ? RUzod::DataIO::C3DPointSample{} : samples[0];
            file.Write("KivFolder %s = {\n", name.c_str());
            file.Write("KivString Label = \"%s\";\n", name.c_str());
            // HeaderFolder, DataFolder and r0 are the names through which the shared marker text
            // reaches this point's own data; they have to match the names used in MarkerMover.
            file.Write("KivFolder &HeaderFolder =...Header; \n");
            file.Write(marker ? "KivFolder &DataFolder=...Points.Markers.%s; \n"
                              : "KivFolder &DataFolder=...Points.ProcessedData.%s; \n",
                       name.c_str());
            // The start position gets the same scale as Pos, so it agrees with the first position
            // the driver reads.
            file.Write("KivVec3 r0 = {%.10f,%.10f,%.10f};\n", static_cast<double>(first.x) * scale,
                       static_cast<double>(first.y) * scale, static_cast<double>(first.z) * scale);
            // Each point includes the same file, so the segment, joints and drivers are written
            // once for all points.
            file.Write("#include \"%s.%s\" \n", baseName.c_str(), "MarkerMover.kiv");
            file.Write("};\n");
        }
        markers->Write("};\n");
        processed->Write("};\n");
    }
    {
        auto file =
            open(base + ".MarkerMover.kiv", "Failed to open the specified marker mover output file\n");
        // The segment has neither mass nor inertia and starts at the r0 of the folder that
        // includes this text; its motion comes from the two drivers below.
        file->Write("KivSeg Seg={\nMass=0;\nJii={0.0,0.0,0.0};\nr0 = .r0;\nAxes0 = ..GlobalRef.Axes;\n");
        file->Write("KivRefNode node={\n  sRel={0,0,0};\n");
        // Without markerDraw the node is still written, only without its drawing.
        if (settings.markerDraw) {
            const auto& s = settings.markerScaleXYZ;
            const auto& c = settings.markerRGB;
            file->Write("  KivDrawNode drw={ScaleXYZ={%f,%f,%f};\n RGB={%f,%f,%f};};\n", s[0], s[1], s[2],
                        c[0], c[1], c[2]);
        }
        file->Write("};\n};\n");
        file->Write("KivKinLinear Lin={\n  KivRefFrame &ref1=..GlobalRef;\n  KivRefFrame &ref2=.Seg;\n};\n");
        file->Write("KivKinRotational Rot={\n  KivRefFrame &ref1=..GlobalRef;\n  KivRefFrame &ref2=.Seg;\n"
                    "Type=RotVector;\n};\n");
        // The driver takes its times from the header, frame number divided by frame rate, which is
        // the same time base as tStart and tEnd of the study. Its data is the transpose of the
        // point's Pos.
        file->Write(
            "KivKinEqInterPolDriver LinDrv={\nKivKinLinear &ref1= .Lin;\n"
            "T=iarr(.HeaderFolder.FirstFrameNo,.HeaderFolder.LastFrameNo)/.HeaderFolder.VideoFrameRate;\n"
            "Data=.DataFolder.Pos';\n");
        const std::string& type = settings.interpolationType;
        file->Write("Type=%s;\n", type.c_str());
        // The order is written for this interpolation type only.
        if (type == "Bspline")
            file->Write("BsplineOrder = %d;\n", settings.bsplineOrder);
        file->Write("};\n");
        // Holds the rotation relative to GlobalRef at zero, since the file gives positions but no
        // orientation for a point.
        file->Write("KivKinEqSimpleDriver RotDrv={\nKivKinRotational &ref1= .Rot;\nDriverPos={0,0,0};\n"
                    "DriverVel={0,0,0};\n};\n");
    }
}

} // namespace

std::optional<std::string> WriteC3DExport(const c3dreader& reader, const C3DExportSettings& settings,
                                          std::vector<std::string>& writtenPaths) {
    // Only OpenFailure becomes a returned text; any other exception passes on to the caller. In
    // both cases unwinding closes the files still open, and those already written stay on disk.
    try {
        WriteFiles(reader, settings, writtenPaths);
    } catch (const OpenFailure& failure) {
        return failure.text;
    }
    return std::nullopt;
}
