/*
 * Exports the segments of a mechanical study and the forces on them, as XML or as plain text.
 * Column setup chooses the study, the segments and the reference frame. The header then fixes the
 * file form, decides where gravity goes and restarts the sample count, and the rows and the footer
 * reuse these settings, so the calls have to come in that order. Each row writes the state of
 * every chosen segment followed by its forces, with positions and vectors turned into the chosen
 * frame. A small writer hides the difference between the two forms from the export code.
 */
#include "KivModelLib/studies/KivMechOutputFile.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/outputs/OutputStudy.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/ClassRefXml.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr char kNoStudy[] =
    "KivMechOutputFileForceExport does only export data associated with KivMechStudy. "
    "No data was outputted in this case. \n"
    "This file was either written before a mechnical study has been active during an "
    "operation. The output file will contain data from the latest active mechanical "
    "study.\n";
constexpr char kGravityMoved[] = "\nGravity vector is moved to the time sample section \nbecause a "
                                 "user-defined coordinate system, which may "
                                 "be moving, is used as reference.\nThis can either the export frame of "
                                 "reference or the inertial frame of "
                                 "the study.";
constexpr char kStepStart[] = "===================== Start of time-step =====================";
constexpr char kStepEnd[] = "====================== End of time-step ======================";

// A transposed times b, both 3x3 row by row.
void TransposedTimes(const double* a, const double* b, double* out) {
    // Entry (i, j) is column i of a times column j of b. The output is filled while both inputs
    // are still being read, so it must not share memory with either. For rotation matrices the
    // transpose is the inverse, which is why no matrix is inverted here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i * 3 + j] = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
}

// A transposed times v.
void TransposedTimesVector(const double* a, const double* v, double* out) {
    // The output must be a different array from v, since v[0] is still needed after out[0] has
    // been written.
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] * v[0] + a[3 + i] * v[1] + a[6 + i] * v[2];
}

// Compares addresses, so two objects of the same name are different entries. An empty list
// contains nothing.
bool Contains(const KivObjectPtrArray& list, const KivObject* object) {
    const int n = list.Data().GetCount();
    for (int i = 0; i < n; ++i)
        if (list.GetObjectAt(i) == object)
            return true;
    return false;
}

// The class names of the object's owners, outermost first, and of the object, joined with ".".
std::string ClassPath(const KivObject* object) {
    // The owners are met from the inside out, so they are gathered first and then read backwards.
    // An object of class C owned by a B that is owned by an A gives A.B.C, and a null object gives
    // an empty text.
    std::vector<const KivObject*> chain;
    for (const KivObject* current = object; current != nullptr; current = current->GetOwner())
        chain.push_back(current);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty())
            path += '.';
        path += (*it)->GetDynamicRuntimeClass()->GetClassName();
    }
    return path;
}

} // namespace

// --- The element forms of the two file forms -----------------------------------------------------

// Writes the elements of the export in XML or in text form; every line is flushed as it ends.
class KivMechOutputFileForceExport::Writer {
public:
    // A number format that is not a single double conversion is not handed to printf: such
    // numbers are written in their shortest exact form.
    Writer(Aostream& out, bool xml)
        : m_out(out), m_xml(xml), m_checkedFormat(IsSingleDoubleFormat(out.format)) {}

    // Writes the bytes as they are. Percent signs in names or finished numbers are therefore not
    // taken as format codes.
    void Raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), m_out.file); }
    void EndLine() {
        Raw("\n");
        std::fflush(m_out.file);
    }
    // The stream's own format decides the digits, so the precision of the whole export follows
    // from it. The fallback keeps enough digits to read the same double back.
    void Number(double value) {
        Raw(m_checkedFormat ? FormatString(m_out.format.c_str(), value) : FormatNumberRoundTrip(value));
    }
    // The name or text as the file form takes it.
    std::string Text(std::string_view text) const { return m_xml ? EscapeXml(text) : std::string(text); }

    void OpenSection(const char* name) {
        Raw(m_xml ? FormatString("<%s>", name) : FormatString("%s:", name));
        EndLine();
    }
    // The text form has no closing mark. It gets an empty line instead, which sets the blocks
    // apart.
    void Close(const char* name) {
        if (m_xml)
            Raw(FormatString("</%s>", name));
        EndLine();
    }
    // The count stands before the elements, so a caller has to know it before writing the first
    // one. Two forces give Forces(2): in the text form.
    void OpenCounted(const char* name, int count) {
        Raw(m_xml ? FormatString("<%s count=\"%i\">", name, count) : FormatString("%s(%i):", name, count));
        EndLine();
    }
    // An element with an index; with a value, also the string attributes of the header's
    // segments.
    void OpenIndexed(const char* name, int index, const std::string* value = nullptr) {
        // The XML tag is left open here so that the value attributes can still be added. The text
        // form takes the same attributes between the index and the colon.
        Raw(m_xml ? FormatString("<%s index=\"%i\"", name, index) : FormatString("%s[%i]", name, index));
        if (value != nullptr)
            Raw(" type=\"string\" value=\"" + Text(*value) + "\"");
        Raw(m_xml ? ">" : ":");
        EndLine();
    }
    // Only the XML form escapes the value. In the text form a semicolon inside a name is written
    // unchanged, just like the one that ends the entry.
    void String(const char* name, std::string_view value) {
        if (m_xml)
            Raw(FormatString("<%s type=\"string\" value=\"", name) + Text(value) + "\"/>");
        else
            Raw(FormatString("%s=", name) + std::string(value) + ";");
        EndLine();
    }
    void Float(const char* name, double value) {
        Raw(m_xml ? FormatString("<%s type=\"float\" value=\"", name) : FormatString("%s=", name));
        Number(value);
        Raw(m_xml ? "\"/>" : ";");
        EndLine();
    }
    void Int(const char* name, int value) {
        Raw(m_xml ? FormatString("<%s type=\"int\" value=\"%i\"/>", name, value)
                  : FormatString("%s=%i;", name, value));
        EndLine();
    }
    // A vector; index -1: none.
    void Vector(const char* name, const double* v, int index = -1) {
        if (m_xml) {
            Raw(FormatString("<%s type=\"vector\"", name));
            if (index >= 0)
                Raw(FormatString(" index=\"%i\"", index));
            // Each piece closes the quote of the number before it and opens the next one. The last
            // quote is closed together with the element.
            static constexpr const char* axes[] = {" x=\"", "\" y=\"", "\" z=\""};
            for (int k = 0; k < 3; ++k) {
                Raw(axes[k]);
                Number(v[k]);
            }
            Raw("\"/>");
        } else {
            // Components 0, 2 and 0 with index 1 come out as F[1]=0;2;0; when the number format
            // adds no further digits.
            Raw(index >= 0 ? FormatString("%s[%i]=", name, index) : FormatString("%s=", name));
            for (int k = 0; k < 3; ++k) {
                Number(v[k]);
                Raw(";");
            }
        }
        EndLine();
    }
    // A 3x3 matrix, row by row.
    void Matrix(const char* name, const double* a) {
        // XML gets one line for each matrix row, while the text form puts all nine numbers on a
        // single line.
        if (m_xml) {
            Raw(FormatString("<%s type=\"matrix\" nRow=\"3\" nCol=\"3\">", name));
            EndLine();
            for (int i = 0; i < 3; ++i) {
                Raw("<TR>");
                for (int j = 0; j < 3; ++j) {
                    Raw("<TD>");
                    Number(a[i * 3 + j]);
                    Raw("</TD>");
                }
                Raw("</TR>");
                EndLine();
            }
            Raw(FormatString("</%s>", name));
        } else {
            Raw(FormatString("%s=", name));
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Commas part the numbers of a row and a semicolon ends it, so the unit matrix
                    // reads 1,0,0;0,1,0;0,0,1; in a short number format.
                    Number(a[i * 3 + j]);
                    Raw(j < 2 ? "," : ";");
                }
        }
        EndLine();
    }
    // The text goes in without escaping. XML allows no double hyphen inside a comment, so texts
    // passed here must not contain one.
    void Comment(std::string_view text) {
        if (m_xml)
            Raw("<!-- ");
        Raw(text);
        if (m_xml)
            Raw(" -->");
        EndLine();
    }

private:
    // Held by reference, so the stream has to outlive the writer. The export methods make a new
    // writer for each call.
    Aostream& m_out;
    bool m_xml;
    // Worked out once at construction. A format changed on the stream during the writer's life
    // would not be checked again.
    bool m_checkedFormat;
};

// --- KivMechOutputFileBase -------------------------------------------------------------------------

KivMechOutputFileBase::KivMechOutputFileBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOutputFileBase(owner, name, std::move(spec), 1) {}

// --- KivMechOutputFileForceExport ------------------------------------------------------------------

KivMechOutputFileForceExport::KivMechOutputFileForceExport(KivFolder* owner, const ACollectedStr& name,
                                                           MemberSpec spec)
    : KivMechOutputFileBase(owner, name, std::move(spec)),
      m_useRefFrame(
          CreateMember<KivSwitchVar>(this, "UseRefFrameOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_allSegments(CreateMember<KivSwitchVar>(this, "AllSegmentsInStudyOnOff", InitDemand::Optional,
                                               EvalMoment::Const)),
      m_xmlFormat(
          CreateMember<KivSwitchVar>(this, "XMLformatOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_refFrame(CreateMember<KivObjectPtrVar>(this, "RefFrame", InitDemand::Optional, EvalMoment::Const)),
      m_segmentsMember(
          CreateMember<KivObjectPtrArray>(this, "Segments", InitDemand::Optional, EvalMoment::Const)),
      m_meshRefFrames(
          CreateMember<KivObjectPtrArray>(this, "MeshRefFrames", InitDemand::Optional, EvalMoment::Const)),
      m_forceExclude(CreateMember<KivObjectPtrArray>(this, "ForceObjectExclude", InitDemand::Optional,
                                                     EvalMoment::Const)),
      m_forceList(
          CreateMember<KivObjectPtrArray>(this, "ForceObjectList", InitDemand::Optional, EvalMoment::Const)),
      m_framePick(KivPick<KivRefFrame, KivPick_PickPolicy<KivRefFrame>>::Create(this)),
      m_segmentPick(KivPick<KivSeg, KivPickOnce_PickPolicy<KivSeg>>::Create(this)) {
    // With all three switches off, the export uses global coordinates, the listed or implicit
    // segments and the text form.
    m_useRefFrame->SetOn(false);
    m_allSegments->SetOn(false);
    m_xmlFormat->SetOn(false);
    m_segmentsMember->AllowClass(KivSeg::GetRuntimeClass());
    m_meshRefFrames->AllowClass(KivRefFrame::GetRuntimeClass());
    m_segmentsMember->AddDependency(m_useRefFrame);
    m_meshRefFrames->AddDependency(m_segmentsMember);
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 0, 0, 0);
    GetExpectedMembers().Expect(KivSeg::GetRuntimeClass(), 0, 0, 0);
}

KivMechOutputFileForceExport::~KivMechOutputFileForceExport() = default;

// The pointer members are made for the Const moment, so the older implicit members are converted
// at that moment too, after the base class has done its part.
bool KivMechOutputFileForceExport::MomentHook(EvalMoment moment) {
    const bool base = KivMechOutputFileBase::MomentHook(moment);
    if (moment != EvalMoment::Const)
        return base;
    ConvertImplicitMembers();
    return true;
}

void KivMechOutputFileForceExport::ConvertImplicitMembers() {
    // Cleared first, so that a repeated evaluation does not add the same segments again.
    // SetUpColumns falls back on this list when the model does not define Segments.
    m_implicitSegments.clear();
    const int nSegments = m_segmentPick->GetSize();
    if (nSegments > 0 && !m_segmentsMember->IsDefinedInModel()) {
        KivErrorInObject_IncompleteCodedError(
            this,
            "Implicit definition of segments (as Expected Members) is deprecated, "
            "please use pointer array objects: Segments and MeshRefFrames.",
            AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        // Both arrays get their full size before the loop writes to them by index.
        m_segmentsMember->Data().SetDimensions(std::vector<std::int32_t>{nSegments});
        m_meshRefFrames->Data().SetDimensions(std::vector<std::int32_t>{nSegments});
        for (int i = 0; i < nSegments; ++i) {
            KivSeg* segment = m_segmentPick->GetAt(i);
            m_segmentsMember->Data()[i] = TObjectPtrData{segment, nullptr};
            // The segment stands in as its own mesh frame. This agrees with the unit matrix and
            // zero offset that the header writes when no mesh frames are defined.
            m_meshRefFrames->Data()[i] = TObjectPtrData{segment, nullptr};
            m_implicitSegments.push_back(segment);
        }
    }
    if (!m_refFrame->IsDefinedInModel() && m_framePick->GetSize() > 0) {
        KivErrorInObject_IncompleteCodedError(this,
                                              "Implicit definition of target ref. frame is deprecated (as "
                                              "Expected Member), please use a pointer "
                                              "object: RefFrame.",
                                              AUsrIO::ImportantWarning)
            .Report(__FILE__, __LINE__);
        // Only the first frame found is taken, and an explicit RefFrame in the model takes
        // precedence over it.
        m_refFrame->Data()[0] = TObjectPtrData{m_framePick->GetAt(0), nullptr};
    }
}

void KivMechOutputFileForceExport::SetUpColumns(OutputStudy* study, KivObject* operation) {
    KivMechOutputFileBase::SetUpColumns(study, operation);
    // Stays null without a study or when the study's folder is not a mechanical study. The header
    // then writes an explanation and the rows write nothing.
    m_mechStudy = KivMechStudyBase::DynamicCast(study != nullptr ? study->GetStudyFolder() : nullptr);
    // The list is made anew at every run, so a second run exports each segment once.
    m_segments.clear();
    // The sources are tried in a fixed order: all segments of the study, then the Segments member,
    // then the implicit segments. The first that applies is used alone, and the lists are not
    // merged.
    if (m_allSegments->IsOn()) {
        if (m_mechStudy != nullptr)
            m_segments = m_mechStudy->GetSegments();
    } else if (m_segmentsMember->IsDefinedInModel()) {
        const int n = m_segmentsMember->Data().GetCount();
        if (m_meshRefFrames->IsDefinedInModel()) {
            const int nMesh = m_meshRefFrames->Data().GetCount();
            if (nMesh != n)
                KivErrorInObject_IncompleteCodedError(
                    this, "MeshRefFrames and Segments should have the same length", AUsrIO::FatalError)
                    .Report(__FILE__, __LINE__);
            for (int i = 0; i < n; ++i) {
                const KivObject* mesh = m_meshRefFrames->GetObjectAt(i);
                const KivObject* segment = m_segmentsMember->GetObjectAt(i);
                // Climbs from the mesh frame through its owners until the segment is met. A frame
                // that is the segment itself passes at once, and reaching the top without a match
                // leaves current null.
                const KivObject* current = mesh;
                while (current != nullptr && current != segment)
                    current = current->GetOwner();
                if (current == nullptr || segment == nullptr)
                    KivErrorInObject_IncompleteCodedError(this,
                                                          FormatString("\"%s\" is not a subnode of \"%s\".",
                                                                       GetCompleteName(mesh).c_str(),
                                                                       GetCompleteName(segment).c_str())
                                                              .c_str(),
                                                          AUsrIO::FatalError)
                        .Report(__FILE__, __LINE__);
            }
        }
        // Entries that are null or not a KivSeg are left out, because the export later
        // dereferences each pointer of the list without testing it.
        for (int i = 0; i < n; ++i)
            if (KivSeg* segment = KivSeg::DynamicCast(m_segmentsMember->GetObjectAt(i)))
                m_segments.push_back(segment);
    } else {
        m_segments = m_implicitSegments;
    }
    // A null frame stands for global coordinates, and the ToFrame methods then copy their input
    // unchanged. Resetting it here keeps a frame of an earlier run from being used after the
    // switch was turned off.
    m_frame = nullptr;
    if (m_useRefFrame->IsOn()) {
        KivObject* target = m_refFrame->GetObjectAt(0);
        m_frame = KivRefFrame::DynamicCast(target);
        if (target == nullptr)
            KivErrorInObject_IncompleteCodedError(this,
                                                  "RefFrame member was not initialized. Global reference "
                                                  "frame will be used for outputting forces.",
                                                  AUsrIO::ImportantWarning)
                .Report(__FILE__, __LINE__);
    }
}

void KivMechOutputFileForceExport::ToFramePosition(const double in[3], double out[3]) const {
    if (m_frame == nullptr) {
        std::copy_n(in, 3, out);
        return;
    }
    // The origin is taken off before the turn, as both are given in global coordinates. With the
    // origin at (1,0,0) and the frame's x axis along global y, the point (1,2,0) has the
    // difference (0,2,0) and becomes (2,0,0).
    const double* origin = m_frame->GetPosition();
    const double d[3] = {in[0] - origin[0], in[1] - origin[1], in[2] - origin[2]};
    TransposedTimesVector(m_frame->GetAxes(), d, out);
}

// Meant for quantities without a place, such as forces, moments, velocities and gravity. They are
// turned but the origin is not taken off. Velocities stay relative to the global frame, since the
// frame's own motion is not subtracted, and moments keep their reference point.
void KivMechOutputFileForceExport::ToFrameVector(const double in[3], double out[3]) const {
    if (m_frame == nullptr)
        std::copy_n(in, 3, out);
    else
        TransposedTimesVector(m_frame->GetAxes(), in, out);
}

// Gives the orientation as seen from the chosen frame. Axes equal to those of the frame become the
// unit matrix.
void KivMechOutputFileForceExport::ToFrameOrientation(const double in[9], double out[9]) const {
    if (m_frame == nullptr)
        std::copy_n(in, 9, out);
    else
        TransposedTimes(m_frame->GetAxes(), in, out);
}

void KivMechOutputFileForceExport::WriteHeaderToFile(Aostream& out) {
    // The switch is read once per file. Rows and footer use the stored value, so one file cannot
    // mix the two forms.
    m_xml = m_xmlFormat->IsOn();
    Writer w(out, m_xml);
    if (m_xml) {
        w.Raw("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
        w.OpenSection("KivanoForceExport");
    }
    // The XML root element is already open at this point. The footer closes it, and leaves out the
    // end of TimeSamples because that element was not opened.
    if (m_mechStudy == nullptr) {
        w.Comment(kNoStudy);
        return;
    }
    // A fixed global frame sees the same gravity throughout, so one vector in the header is
    // enough. With a chosen or inertial frame that may move, the vector has to be written anew in
    // each sample.
    m_gravityInSamples = m_frame != nullptr || m_mechStudy->GetInertialRefFrame() != nullptr;
    m_timeSample = 0;
    w.OpenSection("Environment");
    w.String("ReferenceFrame", m_frame != nullptr ? GetCompleteName(m_frame) : "Global Model Frame");
    if (m_gravityInSamples) {
        w.Comment(kGravityMoved);
    } else {
        double g[3];
        m_mechStudy->GetGravity(g);
        w.Vector("Gravity", g);
    }
    w.Close("Environment");
    w.OpenCounted("Segments", static_cast<int>(m_segments.size()));
    const bool meshDefined = m_meshRefFrames->IsDefinedInModel();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        KivSeg& segment = *m_segments[i];
        const std::string name = GetCompleteName(&segment);
        w.OpenIndexed("Segment", static_cast<int>(i), &name);
        // These values say that the mesh frame and the segment frame are the same. They stay in
        // place when there is no mesh frame for the segment.
        double aMesh[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
        double rMesh[3] = {0.0, 0.0, 0.0};
        const KivRefFrame* mesh =
            meshDefined ? KivRefFrame::DynamicCast(m_meshRefFrames->GetObjectAt(static_cast<int>(i)))
                        : nullptr;
        if (mesh != nullptr) {
            const double* r = segment.GetPosition();
            const double* rM = mesh->GetPosition();
            // The offset runs from the mesh origin to the segment origin in global coordinates and
            // is then turned into the mesh frame. Together the two results carry a segment point s
            // to mesh coordinates as aMesh times s plus rMesh.
            const double d[3] = {r[0] - rM[0], r[1] - rM[1], r[2] - rM[2]};
            TransposedTimes(mesh->GetAxes(), segment.GetAxes(), aMesh);
            TransposedTimesVector(mesh->GetAxes(), d, rMesh);
        }
        w.Matrix("AMesh", aMesh);
        w.Vector("rMesh", rMesh);
        w.Close("Segment");
    }
    w.Close("Segments");
    // Left open on purpose, since the rows that follow are its content and the footer closes it.
    w.OpenSection("TimeSamples");
}

// An undefined ForceObjectList lets every force through, whereas a defined one admits only its
// entries. The exclusion is applied afterwards and wins: a list of A and B with B excluded leaves
// A.
bool KivMechOutputFileForceExport::IsForceSelected(const KivObject* force) const {
    if (m_forceList->IsDefinedInModel() && !Contains(*m_forceList, force))
        return false;
    return !Contains(*m_forceExclude, force);
}

void KivMechOutputFileForceExport::WriteSegmentState(Writer& w, int index, KivSeg& segment) const {
    double v[3];
    double a[9];
    w.OpenIndexed("Segment", index);
    w.String("Name", GetCompleteName(&segment));
    // Mass and inertia matrix are written as the segment holds them, without a turn into the
    // chosen frame.
    w.Float("m", segment.GetMass());
    w.Matrix("Jmatrix", segment.GetJmatrix());
    // The array is kept in a local variable so that the pointer passed on the next line stays
    // valid.
    const std::array<double, 3> com = segment.GetCoMPosition();
    ToFramePosition(com.data(), v);
    w.Vector("rCoM", v);
    ToFramePosition(segment.GetPosition(), v);
    w.Vector("r", v);
    ToFrameOrientation(segment.GetAxes(), a);
    w.Matrix("Axes", a);
    // The order of this table is the order in the file. All four are free vectors, so they share
    // the conversion without the origin.
    const std::pair<const char*, const double*> vectors[] = {{"rDot", segment.GetVelocity()},
                                                             {"Omega", segment.GetOmega()},
                                                             {"rDDot", segment.GetAcceleration()},
                                                             {"OmegaDot", segment.GetOmegaDot()}};
    for (const auto& [name, value] : vectors) {
        ToFrameVector(value, v);
        w.Vector(name, v);
    }
    w.Close("Segment");
}

void KivMechOutputFileForceExport::WriteForces(Writer& w, const AForceAtPointList& records, std::size_t first,
                                               int segmentIndex, int& forceIndex) const {
    double v[3];
    // The list also holds the records of earlier segments, so the number for this one is the size
    // less first. With 7 records and first at 4, three forces are written.
    w.OpenCounted("Forces", static_cast<int>(records.size() - first));
    for (std::size_t r = first; r < records.size(); ++r) {
        const AForceAtPointMeasure* record = records[r].get();
        w.OpenIndexed("Force", forceIndex);
        w.String("Name", GetCompleteName(record->owner));
        w.String("Class", ClassPath(record->owner));
        w.String("SegmentName", GetCompleteName(record->body));
        // This is the same index that the header gives the segment, which lets a reader join the
        // two parts of the file.
        w.Int("SegmentID", segmentIndex);
        ToFramePosition(record->framePos, v);
        w.Vector("Pos", v);
        w.String("RefFrame", record->frame != nullptr ? GetCompleteName(record->frame) : "nullptr");
        w.OpenCounted("Components", record->nDim);
        for (int l = 0; l < record->nDim; ++l) {
            // Each component takes three numbers in a row in both arrays, so component 2 starts at
            // position 6.
            ToFrameVector(record->linear.data() + static_cast<std::ptrdiff_t>(l) * 3, v);
            w.Vector("F", v, l);
            ToFrameVector(record->angular.data() + static_cast<std::ptrdiff_t>(l) * 3, v);
            w.Vector("M", v, l);
        }
        w.Close("Components");
        w.Close("Force");
        // The counter belongs to the caller and runs on over the segments. If segment 0 has three
        // forces, numbered 0 to 2, those of segment 1 start at 3.
        ++forceIndex;
    }
    w.Close("Forces");
}

void KivMechOutputFileForceExport::WriteRowToFile(Aostream& out) {
    if (m_mechStudy == nullptr)
        return;
    Writer w(out, m_xml);
    w.Comment(kStepStart);
    w.OpenIndexed("TimeSample", m_timeSample);
    w.Float("t", m_mechStudy->GetTime().Data()[0]);
    if (m_gravityInSamples) {
        double g[3], v[3];
        m_mechStudy->GetGravity(g);
        ToFrameVector(g, v);
        w.Vector("Gravity", v);
    }
    // Force numbers start again at 0 in each time sample.
    int forceIndex = 0;
    // One record list serves the whole time sample.
    AForceAtPointList records;
    for (std::size_t g = 0; g < m_segments.size(); ++g) {
        KivSeg& segment = *m_segments[g];
        WriteSegmentState(w, static_cast<int>(g), segment);
        // Marks where this segment's records begin. The forces append to the shared list, so
        // everything from here on belongs to the current segment.
        const std::size_t first = records.size();
        // Each selected force is asked once per segment and given that segment as the one to
        // collect for. Applied forces come before reactions, and this order also sets the force
        // numbers.
        for (KivAppliedForce* force : m_mechStudy->GetAppliedForces())
            if (IsForceSelected(force))
                force->CollectForceAtPointEntries(records, &segment);
        for (KivReacForce* force : m_mechStudy->GetReactionForces())
            if (IsForceSelected(force))
                force->CollectForceAtPointEntries(records, &segment);
        // Written after both loops, because the number of records has to be known for the opening
        // line.
        WriteForces(w, records, first, static_cast<int>(g), forceIndex);
    }
    records.clear();
    w.Close("TimeSample");
    w.Comment(kStepEnd);
    // Counts the samples written since the header, so the first one has index 0.
    ++m_timeSample;
}

void KivMechOutputFileForceExport::WriteFooterToFile(Aostream& out) {
    Writer w(out, m_xml);
    // The text form has no open elements to close and ends with two empty lines.
    if (!m_xml) {
        w.EndLine();
        w.EndLine();
        return;
    }
    // Mirrors the header: TimeSamples is open only if there was a study, while the root element is
    // open in either case. The inner element has to be closed first.
    if (m_mechStudy != nullptr)
        w.Close("TimeSamples");
    w.Close("KivanoForceExport");
}
