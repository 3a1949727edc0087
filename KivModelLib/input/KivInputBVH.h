#pragma once
// KivInputBVH: brings a BVH motion recording into a model. While the model tree is built it reads
// the file (a joint hierarchy with offsets and channels, and one line of channel values per frame)
// and mirrors it below itself: "Header" (joints, frames, frame time), and "Data" with one folder
// per joint holding its "OFFSET", its "CHANNELS" and its motion as recorded outputs ("Motion"
// scaled, "ProcessedMotion" with angle jumps removed, "FilteredMotion") and as an interpolation
// function of time ("MotionFunction"). Each evaluation of "UpdData" filters the series again.
//
//   KivInputBVH Walk = { FileName = "walk.bvh"; RotationScale = pi/180; };

#include "KivStd/datafiles/KivDataFileBase.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The notes of the BVH input's members that later versions replaced: the virtual markers named by
// 'MarkerNames', and the translational and rotational filter indices.
extern const char* const DeprecatedMarkerNamesNote;
extern const char* const DeprecatedFunctionalityNote;

class KivFixedRefFrame;
class KivFloat;
class KivFunButterworthFilter;
class KivFunInterpol;
class KivFunLinFilterBase;
class KivInterPolType;
class KivKinMeasure;
class KivObjectPtrVar;
class KivOutputFloat;
class KivOutputFolder;
class KivRefFrame;
class KivRefNode;
class KivRGBs;
class KivSeg;
class KivStringArray;
class KivSwitchVar;
class KivVar;
class KivVirtualMarkerBVH;

namespace RUzod::DataIO {
class CBVHJoint;
class CBVHReader;
} // namespace RUzod::DataIO

// The degrees of freedom of a joint's channels: indices 0, 1, 2 are the translations along x, y, z,
// 3, 4, 5 the angles about the rotation axes in `order` (0 x, 1 y, 2 z).
struct BVHChannelAxes {
    bool valid = false;
    std::vector<int> indices;
    std::array<int, 3> order{0, 1, 2};
};

// One joint of a loaded file: the reader's joint (alive only during a load), its data values and,
// once a model is built, its model objects.
struct BVHJointRecord {
    const RUzod::DataIO::CBVHJoint* joint = nullptr;
    std::string name;
    std::int64_t index = 0;
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    // Null for end sites.
    KivStringArray* channelNames = nullptr;
    std::vector<std::string> channels;
    // One flag per channel: true for a rotation channel.
    std::vector<bool> rotationFlags;
    // The degrees of freedom of the channels (invalid for end sites).
    BVHChannelAxes axes;
    KivFunInterpol* motionFunction = nullptr;
    // [frame][channel] outside compatibility mode, [channel][frame] in it.
    KivFloat* motion = nullptr;
    KivFloat* processedMotion = nullptr;
    KivFloat* filteredMotion = nullptr;
    // Depth in the joint tree (0 for the root).
    int level = 0;
    // The record of the parent joint; -1 for the root.
    int parent = -1;
    // The stick-figure model of the joint, when one is built: the parent joint's segment (null for
    // the root), the node at the joint's offset on it (null for the root), the joint's segment
    // (null for end sites), its measures and driver, and the folder that holds them.
    KivSeg* parentSeg = nullptr;
    KivRefNode* node = nullptr;
    KivSeg* seg = nullptr;
    KivKinMeasure* linear = nullptr;
    KivKinMeasure* orientation = nullptr;
    KivKinMeasure* dof = nullptr;
    KivObject* driver = nullptr;
    KivFolder* modelFolder = nullptr;
    // The segment's position coordinates, kept while the model pass poses it.
    std::array<double, 7> savedCoordinates{0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
};

// One virtual marker of the "Markers" folder, rebuilt at each set-up: the reference frame it
// points at and the segment that carries it, once found.
struct BVHMarkerRecord {
    std::string name;
    KivVirtualMarkerBVH* marker = nullptr;
    KivObjectPtrVar* refFramePtr = nullptr;
    KivOutputFloat* pos = nullptr;
    KivOutputFloat* posFiltered = nullptr;
    KivFunInterpol* posInterpol = nullptr;
    KivRefFrame* refFrame = nullptr;
    KivSeg* seg = nullptr;
};

// The position and rotation matrix (row-major) of a joint's segment.
struct BVHPose {
    std::array<double, 3> position{0.0, 0.0, 0.0};
    std::array<double, 9> rotation{1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

class KivInputBVH : public KivDataFileBase {
    KIV_RUNTIME_CLASS(KivInputBVH)
    KivInputBVH(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivInputBVH() override;

    // The deepest nesting of joints a file may have (the root is level 1). Its "Data" and
    // "Model" folders mirror the nesting, and the passes over a model's folders go as deep.
    static constexpr int kMaxJointLevels = 1000;

    // Evaluates the settings at once and loads the file.
    void AfterDeclaredCreation() override;
    // With the model built, the data update waits for the design of every mechanical object of
    // "Model" but the segments (they take their initial positions from the data).
    void CollectDependencies() override;
    // Before the positions are reset, a driver of the model whose time lies outside the imported
    // frames is moved to the nearest of them.
    void ResetForMoment(EvalMoment moment) override;
    // Loads the file: the frame range, "Header" and "Data". A file that cannot be read, or whose
    // joints nest deeper than kMaxJointLevels, stops the load with a fatal in-file error on
    // "FileName".
    void Build();

    // The model pass (when the model is built), then the filter pass: the processed series into
    // "FilteredMotion" and the interpolation functions.
    void UpdateData() override;
    // Poses the stick figure frame by frame from "Motion": with "RotationFixByModelOnOff" On the
    // angles the model measures become "ProcessedMotion", otherwise "Motion" is copied there. The
    // segments get their coordinates back afterwards.
    void ProcessByModel();
    // Places every segment at its pose in frame "InitialPos_FrameNo" of "FilteredMotion" (as its
    // r0 and Axes0); a frame outside the imported range warns and takes the nearest end. Run by
    // evaluating "UpdInitialPos", which it counts.
    void UpdateInitialPositions();

    // Sets the sample and cut-off frequencies of "Filter" from the frame time before its design;
    // sets up the markers at moment Const.
    bool MomentHook(EvalMoment moment) override;
    // The markers of "MarkerNames" (duplicates warned about and skipped), made in "Markers".
    void CreateMarkersFromNames();
    // One record per marker of "Markers", with "Pos" and "PosFiltered" sized to the frames and
    // "PosInterpol" shaped for them; "RefFramePtr" starts from None.
    void SetUpMarkers();
    const std::vector<BVHMarkerRecord>& GetMarkerRecords() const { return m_markerRecords; }

    // Copies source to target (equal element counts only), through the filter along `dimension`
    // when one is given.
    void ApplyFilter(KivFloat& source, KivFloat& target, KivFunLinFilterBase* filter, int dimension);
    // The filter of the object's filter members with that index (0 is "Filter"); none for a
    // negative index; an index beyond them is a fatal error.
    KivFunLinFilterBase* GetFilterByIndex(int index);

    // The degrees of freedom of a channel list: distinct X/Y/Z POSITION and ROTATION names in any
    // case, else invalid. Missing rotation axes complete the order: with two rotations the missing
    // axis goes between them, with one the free axes follow in x, y, z order.
    static BVHChannelAxes ParseChannelAxes(const std::vector<std::string>& channels);
    // The pose of a joint's segment from its channel values (in channel order) after the parent's
    // pose: R = the product of the elementary rotations in axis order, rotation = parent · R,
    // position = parent position + parent rotation · (translations + offset, when given).
    static BVHPose JointPose(const BVHChannelAxes& axes, const double* values, const BVHPose& parent,
                             const std::array<double, 3>* offset);
    // The pose of a record's segment in frame k of a series ([frame][channel], or [channel][frame]
    // in compatibility mode) after the parent's pose; the node's offset is added unless the joint
    // has more than three channels measured from the parent segment. Nothing without a model.
    std::optional<BVHPose> JointPose(const BVHJointRecord& record, const BVHPose& parent, int k,
                                     const KivFloat& series) const;

    // Reads the file again and writes it as model text: "<base>.Header.kiv" (counts),
    // "<base>.Groups.kiv" (one folder per joint with OFFSET, CHANNELS and every motion line,
    // unscaled) and "<base>.kiv", a folder named after the object that includes the two, all in the
    // folder of `path` (base = path without a final ".kiv"). A file that cannot be written is a
    // fatal in-file error. The loaded data stay as they are.
    void SaveAsKivlang(const std::string& path);

    // The folder's operations and "Save as Kivlang" (argument 0: the path; asked for without one).
    AClassOperations* GetClassOperations() override;
    void SaveAsKivlangOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // Model values back to file units.
    double RotationScaleInverse(double x) const;
    double TranslationScaleInverse(double x) const;

    const std::vector<std::unique_ptr<BVHJointRecord>>& GetJointRecords() const { return m_records; }
    int GetFirstFrame() const { return m_firstFrame; }
    int GetLastFrame() const { return m_lastFrame; }
    int GetFrameCount() const { return m_frameCount; }
    const std::vector<double>& GetFrameNumbers() const { return m_frameNumbers; }
    const std::vector<double>& GetFrameTimes() const { return m_frameTimes; }
    int GetBsplineOrderInUse() const { return m_bsplineOrder; }
    // The interpolation type in use: 0 ConstantValue, 1 PiecewiseLinear, 2 Bezier, 3 Bspline.
    int GetInterPolTypeInUse() const { return m_interPolType; }
    bool IsCompatibilityMode() const { return m_compatibility; }
    const std::string& GetHierarchyText() const { return m_hierarchyText; }
    double GetFrameTime() const { return m_frameTime; }
    // The colours of the drawing levels, one triple each.
    const std::vector<std::array<double, 3>>& GetDrawColours() const { return m_colours; }

private:
    void ReportInFile(const std::string& text, int kind, std::optional<std::int64_t> line = std::nullopt,
                      std::optional<std::int64_t> column = std::nullopt) const;
    void Warn(KivObject* on, const char* text) const;
    void BuildColours();
    void BuildFrameRange(const RUzod::DataIO::CBVHReader& reader);
    void BuildHeader(const RUzod::DataIO::CBVHReader& reader);
    void BuildData(const RUzod::DataIO::CBVHReader& reader);
    // One joint's record and "Data" folder (made in `parentFolder`, answered).
    KivFolder* BuildJointData(const RUzod::DataIO::CBVHJoint& joint, KivFolder* parentFolder, int parent,
                              int level);
    void ScaleChannels();
    // The stick figure in "Model", joint after joint without nesting calls.
    void BuildModel();
    // One joint's folder of the stick figure (made in `parentFolder`, answered).
    KivFolder* BuildJointModel(int recordIndex, KivFolder* parentFolder, int level);
    void BuildEndSiteModel(BVHJointRecord& record, int level);
    void AddModelDependencies();
    // The current pose of a record's parent segment, or of "GlobalRef" for the root.
    BVHPose ParentPose(const BVHJointRecord& record) const;
    // Gives an output folder the abscissa output of `sample`, current and sized to the frames;
    // then, once its outputs are registered, sizes them and records every frame row.
    void PrepareFrameAbscissa(KivOutputFolder& folder, KivVar& sample);
    void FillFrameAbscissa(KivOutputFolder& folder, KivVar& sample);
    // The markers of each joint record (by record index; the last group: no segment).
    void GroupMarkers();
    void RecordMarkers(std::size_t recordIndex, int k);
    void FilterMarkers();
    KivFunLinFilterBase* PointedFilter(const KivObjectPtrVar& pointer) const;

    KivSwitchVar* m_compatibilityMode;
    KivVar* m_translationScale;
    KivVar* m_rotationScale;
    KivIntVar* m_startFrame;
    KivIntVar* m_endFrame;
    KivVar* m_startTime;
    KivSwitchVar* m_constructModel;
    KivStringArray* m_markerNames;
    KivObjectPtrVar* m_markerFilter;
    KivObjectPtrVar* m_translationalFilter;
    KivObjectPtrVar* m_rotationalFilter;
    KivSwitchVar* m_addTranslationsToOffset;
    KivSwitchVar* m_modelDraw;
    KivRGBs* m_modelDrawRGBs;
    KivVar* m_modelDrawScale;
    KivInterPolType* m_interPolTypeMember;
    KivIntVar* m_interPolBsplineOrder;
    KivIntVar* m_initialPosFrameNo;
    KivIntVar* m_translationalFilterIndex;
    KivIntVar* m_rotationalFilterIndex;
    KivSwitchVar* m_rotation2PiFix;
    KivSwitchVar* m_rotation1PiFix;
    KivSwitchVar* m_rotationFixByModel;
    KivIntVar* m_updInitialPos;
    KivFolder* m_header;
    KivOutputFolder* m_data;
    KivFolder* m_model;
    KivOutputFolder* m_markers;
    KivFunButterworthFilter* m_filter;
    KivFixedRefFrame* m_globalRef;

    int m_interPolType = 3;
    int m_bsplineOrder = 4;
    bool m_compatibility = false;
    int m_firstFrame = 0;
    int m_lastFrame = 0;
    int m_frameCount = 0;
    double m_frameTime = 0.0;
    std::vector<double> m_frameNumbers;
    std::vector<double> m_frameTimes;
    std::string m_hierarchyText;
    std::vector<std::array<double, 3>> m_colours;
    std::vector<std::unique_ptr<BVHJointRecord>> m_records;
    // The abscissa variables of "Data" and of "Markers"; outside the tree.
    std::unique_ptr<KivVar> m_sample;
    std::unique_ptr<KivVar> m_markerSample;
    std::vector<BVHMarkerRecord> m_markerRecords;
    std::vector<std::vector<std::size_t>> m_markerGroups;
    // The reusable pair of series of the filter pass.
    std::unique_ptr<KivFloat> m_filterSource;
    std::unique_ptr<KivFloat> m_filterTarget;
};
