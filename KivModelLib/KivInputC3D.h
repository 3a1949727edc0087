#pragma once
// KivInputC3D: brings measured motion into a model. While the model tree is built it reads a C3D
// motion-capture file (or a TRC text file, when the name ends in ".trc") and turns its contents
// into ordinary members below itself: "Header" (file format, frame range, rate, events),
// "Groups" (every parameter group and parameter), the point and analog label arrays, and, when
// all data are read, "Points" (one folder per point in "Markers" or "ProcessedData" with its
// positions, residuals, camera masks and signs, one row per frame) and "Analog" (one output per
// channel in "Data"). A file that cannot be read stops the load with the reader's message.

#include "KivStd/KivDataFileBase.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KivFloat;
class KivIntArray;
class KivOutputFloat;
class KivOutputFolder;
class KivString;
class KivStringArray;
class KivStringVar;
class KivSwitchVar;
class KivVar;
class KivVec3;
class KivVector;

namespace RUzod::DataIO {
class c3dreader;
struct C3DParameter;
} // namespace RUzod::DataIO

class KivInputC3D : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputC3D)
    KivInputC3D(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivInputC3D() override;

    // Evaluates the settings at once and reads the file.
    void AfterDeclaredCreation() override;

    enum class ReadMode { Load };
    // Reads the file and builds the members of the mode; a file that cannot be read is a fatal
    // in-file error on "FileName".
    void ReadFile(ReadMode mode);

    // The legal identifier made from a label: "SearchAndReplace" applied, trailing blanks
    // removed when truncating, a leading digit preceded by "_", a blank becoming "_" and any
    // other character that is not a letter, digit or "_" becoming "_<code>_" (its code as a
    // signed byte); "NoName" when nothing is left.
    std::string MakeValidName(const std::string& text) const;

    KivSwitchVar& GetReadAllData() const { return *m_readAllData; }
    KivStringArray& GetPointLabels() const { return *m_pointLabels; }
    KivStringArray& GetPointLabelsOriginal() const { return *m_pointLabelsOriginal; }
    KivStringArray& GetAnalogLabels() const { return *m_analogLabels; }
    KivStringArray& GetAnalogLabelsOriginal() const { return *m_analogLabelsOriginal; }
    const std::vector<KivFolder*>& GetPointFolders() const { return m_pointFolders; }
    const std::vector<KivFolder*>& GetMarkerFolders() const { return m_markerFolders; }

private:
    void BuildHeaderFolder(const RUzod::DataIO::c3dreader& reader);
    void BuildLabelsAndGroups(const RUzod::DataIO::c3dreader& reader);
    void BuildLabels(const std::vector<RUzod::DataIO::C3DParameter*>& parameters, int count,
                     KivStringArray& original, KivStringArray& labels);
    void BuildParameterData(KivFolder* folder, const RUzod::DataIO::C3DParameter& parameter);
    void BuildPointsAndAnalog(const RUzod::DataIO::c3dreader& reader);
    bool IsMarker(const RUzod::DataIO::c3dreader& reader, int point) const;
    KivOutputFloat* AddOutput(KivOutputFolder* folder, KivFolder* where, const char* name, KivValue* shape,
                              EvalMoment moment, const char* description);
    // An in-file message on "FileName"; a fatal one ends the load.
    void Report(const std::string& text, bool fatal) const;

    KivSwitchVar* m_readAllData;
    KivSwitchVar* m_truncateNames;
    KivStringVar* m_makeNameUnique;
    KivVar* m_pointsScale;
    KivSwitchVar* m_useAllPoints;
    KivSwitchVar* m_useCamMask;
    KivIntArray* m_markerIndices;
    KivStringArray* m_markerLabels;
    KivStringArray* m_pointLabels;
    KivStringArray* m_pointLabelsOriginal;
    KivStringArray* m_analogLabels;
    KivStringArray* m_analogLabelsOriginal;
    KivString* m_searchAndReplace;

    // Replacement texts of single characters in names (a blank becomes "_").
    std::map<char, std::string> m_charMap;
    // The abscissa variables of "Points" and "Analog" and the shapes of the created outputs;
    // outside the model tree.
    std::unique_ptr<KivVar> m_pointSample;
    std::unique_ptr<KivVar> m_analogSample;
    std::unique_ptr<KivVar> m_dummyVar;
    std::unique_ptr<KivVec3> m_dummyVec3;
    std::unique_ptr<KivVector> m_dummyVector;

    std::vector<KivFolder*> m_pointFolders;
    std::vector<KivFolder*> m_markerFolders;
    std::vector<KivFolder*> m_processedFolders;
    std::vector<KivOutputFloat*> m_analogOutputs;
};
