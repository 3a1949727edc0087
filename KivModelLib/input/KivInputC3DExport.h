#pragma once
// "Save as Kivlang" of the C3D input: the file's header, groups, points and analog channels, and a
// marker model with its study, written as model text in nine files beside a main include file.
// The writer works on the read file and on what the C3D input made of it at load, given here as
// plain names and settings.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace RUzod::DataIO {
class c3dreader;
} // namespace RUzod::DataIO

// What the export takes from the C3D input besides the read file.
struct C3DExportSettings {
    // The base path of the nine files, the base name their include lines use and the main include
    // file's name (written beside them).
    std::string basePath;
    std::string baseName;
    std::string mainName;
    // The input object's name: the folder the main include file declares.
    std::string objectName;
    // "ReadAllData", "ConstructModel" and "PointsScale".
    bool readAllData = false;
    bool constructModel = false;
    double pointsScale = 1.0;
    // The legal identifier of each event label, group name and parameter name of the file.
    std::map<std::string, std::string> validNames;
    // The names of the point folders and analog outputs of the load, by point and channel, and
    // the names of the points that are markers.
    std::vector<std::string> pointLabels;
    std::vector<std::string> analogLabels;
    std::vector<std::string> markerNames;
    // The drawing and the driver of each marker: "MarkerDraw", "MarkerScaleXYZ", "MarkerRGB",
    // the interpolation type's name and the B-spline order in use.
    bool markerDraw = false;
    std::array<double, 3> markerScaleXYZ{};
    std::array<double, 3> markerRGB{};
    std::string interpolationType;
    int bsplineOrder = 4;
};

// Writes the export's files in order and adds the path of each file it opens to `writtenPaths`.
// Answers the failure text of the first file that cannot be opened, after which nothing more is
// written; nothing when every file was written.
std::optional<std::string> WriteC3DExport(const RUzod::DataIO::c3dreader& reader,
                                          const C3DExportSettings& settings,
                                          std::vector<std::string>& writtenPaths);
