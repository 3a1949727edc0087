#pragma once
// Output files of a mechanical study. They write with the plain file handle of the output-file
// base (header, one time sample per recorded step, footer).
//
//   KivMechOutputFileBase           the base: the file-handle writer, nothing else
//   KivMechOutputFileEquilEqExport  the equilibrium-equation export: writes no content, so a run
//                                   leaves an empty file
//   KivMechOutputFileForceExport    per recorded step, the state of the chosen segments and every
//                                   force of the study that acts on each of them, with its point
//                                   of action, as XML (root "KivanoForceExport") or as text:
//
//     KivMechOutputFileForceExport Forces = {
//       FileName = "forces.xml"; XMLformatOnOff = On;
//       Segments = {&Main.Rod}; ForceObjectExclude = {&Main.Spring};
//     };
//
// With "UseRefFrameOnOff" On and "RefFrame" a reference frame, positions, free vectors and
// orientations are written in that frame; "Jmatrix", "m", "AMesh" and "rMesh" never are.
// "MeshRefFrames" names, per segment, a frame inside it relative to which the header gives the
// segment's pose. Segments and a frame declared inside the export (the older way) still work and
// are reported as deprecated. In XML, names are escaped.

#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivStd/outputs/KivOutputFileBase.h"

#include <vector>

class KivMechStudyBase;
class KivObjectPtrArray;
class KivObjectPtrVar;
class KivRefFrame;
class KivSeg;
class KivSwitchVar;
class OutputStudy;
template <class T> class KivPick_PickPolicy;
template <class T> class KivPickOnce_PickPolicy;
template <class T, class Policy> class KivPick;

class KivMechOutputFileBase : public KivOutputFileBase {
    KIV_RUNTIME_CLASS(KivMechOutputFileBase)
    KivMechOutputFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

class KivMechOutputFileEquilEqExport : public KivMechOutputFileBase {
    KIV_RUNTIME_CLASS(KivMechOutputFileEquilEqExport)
    using KivMechOutputFileBase::KivMechOutputFileBase;
};

class KivMechOutputFileForceExport : public KivMechOutputFileBase {
    KIV_RUNTIME_CLASS(KivMechOutputFileForceExport)
    KivMechOutputFileForceExport(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivMechOutputFileForceExport() override;

    KivSwitchVar& GetUseRefFrameOnOff() const { return *m_useRefFrame; }
    KivSwitchVar& GetAllSegmentsInStudyOnOff() const { return *m_allSegments; }
    KivSwitchVar& GetXMLformatOnOff() const { return *m_xmlFormat; }
    KivObjectPtrVar& GetRefFrame() const { return *m_refFrame; }
    KivObjectPtrArray& GetSegments() const { return *m_segmentsMember; }
    KivObjectPtrArray& GetMeshRefFrames() const { return *m_meshRefFrames; }
    KivObjectPtrArray& GetForceObjectExclude() const { return *m_forceExclude; }
    KivObjectPtrArray& GetForceObjectList() const { return *m_forceList; }

    // The run state: the study (a mechanical one, else none), the segments to export and the
    // frame the values are written in (none: global).
    KivMechStudyBase* GetMechStudy() const { return m_mechStudy; }
    const std::vector<KivSeg*>& GetExportedSegments() const { return m_segments; }
    KivRefFrame* GetFrameInUse() const { return m_frame; }

    // At Const: the deprecated segments and frame declared inside the export.
    bool MomentHook(EvalMoment moment) override;
    void ConvertImplicitMembers();
    // At every run start: the study, the segments and the frame of this run. A mesh frame list
    // of another length than the segments, or a mesh frame outside its segment, stops the run.
    void SetUpColumns(OutputStudy* study, KivObject* operation) override;
    void WriteHeaderToFile(Aostream& out) override;
    void WriteRowToFile(Aostream& out) override;
    void WriteFooterToFile(Aostream& out) override;

private:
    class Writer;
    // Positions, free vectors and orientations in the frame in use.
    void ToFramePosition(const double in[3], double out[3]) const;
    void ToFrameVector(const double in[3], double out[3]) const;
    void ToFrameOrientation(const double in[9], double out[9]) const;
    bool IsForceSelected(const KivObject* force) const;
    void WriteSegmentState(Writer& w, int index, KivSeg& segment) const;
    // The counted list of the records from `first` on, the indices continuing from forceIndex.
    void WriteForces(Writer& w, const AForceAtPointList& records, std::size_t first, int segmentIndex,
                     int& forceIndex) const;

    // --- What the export is (members) ------------------------------------------------------------
    KivSwitchVar* m_useRefFrame;
    KivSwitchVar* m_allSegments;
    KivSwitchVar* m_xmlFormat;
    KivObjectPtrVar* m_refFrame;
    KivObjectPtrArray* m_segmentsMember;
    KivObjectPtrArray* m_meshRefFrames;
    KivObjectPtrArray* m_forceExclude;
    KivObjectPtrArray* m_forceList;
    KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>* m_framePick;
    KivPick<KivSeg, KivPickOnce_PickPolicy<KivSeg>>* m_segmentPick;

    // --- Run state ---------------------------------------------------------------------------------
    // The segments declared inside the export, taken at Const.
    std::vector<KivSeg*> m_implicitSegments;
    KivMechStudyBase* m_mechStudy = nullptr;
    std::vector<KivSeg*> m_segments;
    KivRefFrame* m_frame = nullptr;
    bool m_xml = false;
    bool m_gravityInSamples = false;
    int m_timeSample = 0;
};
