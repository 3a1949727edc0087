/*
 * Creates the members of the drawing styles with their defaults, checks their values and fills the
 * descriptions that scene code reads. An update first refuses bad numbers, then runs the base
 * style's update, and for lines and caps finally stores pointers into the members' data. A cap
 * reads missing values from its owning line, so a line with caps updates itself before its two
 * caps. Separately, an atomic count of living listeners tells whether any style wants to be
 * notified of changes.
 */
#include "KivStd/styles/KivStyleDraw.h"

#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/styles/StyleSupport.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <atomic>

namespace {

// The styles alive that take up their values when told.
std::atomic<int> gListeningStyles{0};

// An enumeration member: a scalar holding the type's first state, or (without `scalar`) one
// without elements until the model or the style gives it a value.
template <typename T> T* EnumMember(KivFolder* owner, const char* name, bool scalar) {
    // A null shape leaves the member without elements, so its element 0 may not be read or written
    // until it has been given dimensions.
    auto* member = new T(owner, ACollectedStr::Collect(name),
                         MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                         scalar ? KivValueShapes::Scalar : nullptr);
    member->SetRuntimeClass(T::GetRuntimeClass());
    return member;
}

void SetColour(KivRGB& rgb, double red, double green, double blue) {
    rgb.Data()[0] = red;
    rgb.Data()[1] = green;
    rgb.Data()[2] = blue;
}

// Refuses the member at the line when one of its numbers is 0 or less.
void CheckPositive(const KivFloat& member, int line) {
    // A member without elements passes, which lets chart styles stay empty until the model fills
    // them. Zero itself is refused.
    const AFloatData& data = member.Data();
    for (int i = 0; i < data.GetCount(); ++i)
        if (data[i] <= 0.0)
            stylesupport::RefuseNotPositive(&member, line);
}

} // namespace

// Relaxed order is enough because the count stands alone: no other data is published through it.
bool KivStyleDraw::AnyStyleListens() {
    return gListeningStyles.load(std::memory_order_relaxed) > 0;
}

// Each construction is matched by one destruction, and the class cannot be copied, so the count
// cannot drift from the number of listeners alive.
KivStyleDraw::StyleChangeListener::StyleChangeListener() {
    gListeningStyles.fetch_add(1, std::memory_order_relaxed);
}

KivStyleDraw::StyleChangeListener::~StyleChangeListener() {
    gListeningStyles.fetch_sub(1, std::memory_order_relaxed);
}

using stylesupport::NumberMember;
using stylesupport::StyleMember;
using stylesupport::SwitchMember;

// --- KivStyleDrawLine ----------------------------------------------------------------------------

KivStyleDrawLine::KivStyleDrawLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleDraw(owner, name, std::move(spec)),
      m_style(EnumMember<KivEnumLine3DStyle>(this, "Style", true)),
      m_thickness(NumberMember<KivVar>(this, "Thickness", 1.0)), m_rgb(StyleMember<KivRGB>(this, "RGB")) {}

void KivStyleDrawLine::Update() {
    UpdateLine();
}

// Shared by the plain line and the line with caps. It clears both cap pointers, so a class with
// caps has to set them after this call.
void KivStyleDrawLine::UpdateLine() {
    if (m_thickness->Data()[0] <= 0.0)
        stylesupport::RefuseNotPositive(m_thickness, 775);
    KivStyleDraw::Update();
    m_description.style = m_style->GetValue();
    // The pointer leads to the description's own field. A copy of the struct would still point at
    // this object's style, so pass the description by reference.
    m_description.styles = &m_description.style;
    m_description.rgb = &m_rgb->Data()[0];
    m_description.thickness = &m_thickness->Data()[0];
    m_description.startCap = nullptr;
    m_description.endCap = nullptr;
}

// Only the members' data is copied. The description, including its stored style code, is brought
// in line by the next Update.
void KivStyleDrawLine::CopyValues(const KivStyleDrawLine& other) {
    stylesupport::CopyMemberData(
        {{m_style, other.m_style}, {m_thickness, other.m_thickness}, {m_rgb, other.m_rgb}});
}

// --- KivStyleDrawLineCap -------------------------------------------------------------------------

KivStyleDrawLineCap::KivStyleDrawLineCap(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleDraw(owner, name, std::move(spec)),
      m_style(EnumMember<KivEnumLine3DCapStyle>(this, "Style", false)),
      m_rgb(StyleMember<KivRGB>(this, "RGB")), m_thickness(NumberMember<KivVar>(this, "Thickness", 0.0)),
      m_length(NumberMember<KivVar>(this, "Length", 0.0)) {
    GetAcceptedOwners().Add(KivStyleDrawLine::GetRuntimeClass(), true);
}

KivStyleDrawLineCap::~KivStyleDrawLineCap() = default;

void KivStyleDrawLineCap::Update() {
    // The fallbacks are worked out again at each update, so a cap follows later changes of its
    // line. Values the model defines are left alone, and without an owning line nothing is filled
    // in.
    if (const auto* line = dynamic_cast<const KivStyleDrawLine*>(GetOwner())) {
        if (!m_style->IsDefinedInModel()) {
            AEnumData& styles = m_style->Data();
            // The member was created without elements; empty dimensions make it a scalar, so that
            // element 0 exists for the assignment below.
            styles.SetDimensions(std::vector<std::int32_t>{});
            const KivEnumStateTable* states = styles.GetEnumStates();
            // Line3DCapStyleNone, the second state of the type.
            styles[0] = states != nullptr && states->size() > 1 ? (*states)[1] : nullptr;
        }
        if (!m_rgb->IsDefinedInModel())
            for (int i = 0; i < 3; ++i)
                m_rgb->Data()[i] = line->GetRGB().Data()[i];
        // With the default line thickness of 0.005 for capped lines, a cap left open gets
        // thickness and length 0.01.
        const double twiceLine = 2.0 * line->GetThickness().Data()[0];
        if (!m_thickness->IsDefinedInModel())
            m_thickness->Data()[0] = twiceLine;
        if (!m_length->IsDefinedInModel())
            m_length->Data()[0] = twiceLine;
    }
    // Runs after the fallbacks are in place, so that the base update and the description below see
    // the final values.
    KivStyleDraw::Update();
    const int count = m_style->Data().GetCount();
    // The codes live in an array owned by the cap. Replacing it frees the old one, so a style
    // pointer kept from an earlier update is no longer valid.
    m_styleCodes = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        m_styleCodes[static_cast<std::size_t>(i)] = m_style->GetStateValue(i);
    m_description.count = count;
    m_description.styles = m_styleCodes.get();
    m_description.rgb = &m_rgb->Data()[0];
    m_description.thickness = &m_thickness->Data()[0];
    m_description.length = &m_length->Data()[0];
}

// --- KivStyleDrawLineWithCaps --------------------------------------------------------------------

KivStyleDrawLineWithCaps::KivStyleDrawLineWithCaps(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivStyleDrawLine(owner, name, std::move(spec)),
      m_start(StyleMember<KivStyleDrawLineCap>(this, "Start")),
      m_end(StyleMember<KivStyleDrawLineCap>(this, "End")) {
    // Replaces the defaults set by the base constructor, a thickness of 1.0 among them.
    GetThickness().Data()[0] = 0.005;
    SetColour(GetRGB(), 0.0, 0.0, 1.0);
}

void KivStyleDrawLineWithCaps::Update() {
    // The line comes first: its thickness is then checked before the caps double it, and its
    // clearing of the cap pointers happens before they are set below.
    UpdateLine();
    m_start->Update();
    m_end->Update();
    m_description.startCap = &m_start->GetDescription();
    m_description.endCap = &m_end->GetDescription();
}

// --- KivStyleDrawLines ---------------------------------------------------------------------------

KivStyleDrawLines::KivStyleDrawLines(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleDraw(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_style(EnumMember<KivEnumLineStyle>(this, "Style", false)), m_rgb(StyleMember<KivRGBs>(this, "RGB")),
      m_thickness(StyleMember<KivFloat>(this, "Thickness")) {}

void KivStyleDrawLines::Update() {
    CheckPositive(*m_thickness, 943);
    KivStyleDraw::Update();
}

// --- KivStyleDrawPointMarkers --------------------------------------------------------------------

KivStyleDrawPointMarkers::KivStyleDrawPointMarkers(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivStyleDraw(owner, name, std::move(spec)), m_visible(SwitchMember(this, "Visible", true)),
      m_style(EnumMember<KivEnumPointMarkerStyle>(this, "Style", false)),
      m_size(StyleMember<KivFloat>(this, "Size")), m_skipPoints(StyleMember<KivInt>(this, "SkipPoints")) {}

void KivStyleDrawPointMarkers::Update() {
    CheckPositive(*m_size, 878);
    // Zero is allowed here, unlike for the size, and an empty member passes. Both checks come
    // before the base update.
    const AIntData& skip = m_skipPoints->Data();
    for (int i = 0; i < skip.GetCount(); ++i)
        if (skip[i] < 0)
            stylesupport::RefuseNegative(m_skipPoints, 888);
    KivStyleDraw::Update();
}

// --- KivStyleDrawSurfaces ------------------------------------------------------------------------

KivStyleDrawSurfaces::KivStyleDrawSurfaces(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStyleDraw(owner, name, std::move(spec)), m_rgb(StyleMember<KivRGBs>(this, "RGB")),
      m_visible(SwitchMember(this, "Visible", false)) {
    m_rgb->SetAssignmentState(1);
}
