/*
 * Joins the icons of several image strips into one list and picks an index in it for an object or
 * tree element. CreateTreeImageList appends the strips one after another and records where each
 * begins; the lookups add such a start to an icon number within the strip, so the list has to be
 * filled first. A lookup follows references to their target, then chooses by the target's folder
 * or value class. The free lookup functions share one list, made at first use and dropped when the
 * application object is destroyed.
 */
#include "gui/browser/TreeImageList.h"

#include "gui/browser/TreeElement.h"
#include "gui/kit/FixedTexts.h"
#include "gui/kit/ImageStrips.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolderFilter.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <memory>
#include <string_view>

namespace {

enum class Strip { Folders, Operations, Values, ProjectItems, ModelObjects };

// A folder's icon by the first of these classes that it is or derives from, top to bottom; so a
// class listed below one of its own bases never gets its row.
struct ClassIcon {
    std::string_view className;
    Strip strip;
    int icon;
};

// Kinds lie three cells apart, so kind 3 starts at 9 and a reference to such an object shows 10,
// still inside its kind.
constexpr int Kind(int k) {
    return 3 * k;
}

// The names are looked up as text: one that the registry does not know gives no error, its row is
// merely passed over.
constexpr ClassIcon kFolderIcons[] = {
    {"KivOperation", Strip::Operations, 1},
    {"KivFunction", Strip::Operations, 3},
    {"KivMonoFunction", Strip::Operations, 3},
    {"KivStudy", Strip::Operations, 5},
    {"KivOutputFolderBase", Strip::Operations, 5},
    {"KivProject", Strip::ProjectItems, 13},
    {"KivProjectTaskFolder", Strip::ProjectItems, 5},
    {"KivProjectModelViewFolder", Strip::ProjectItems, 3},
    {"KivProjectTaskLoadModel", Strip::ProjectItems, 10},
    {"KivProjectTaskOperation", Strip::ProjectItems, 8},
    {"KivProjectModelViewDefinition", Strip::ProjectItems, 7},
    {"KivProjectFiles", Strip::ProjectItems, 15},
    {"KivProjectAutos", Strip::ProjectItems, 14},
    {"KivProjectOutputFolder", Strip::ProjectItems, 16},
    {"KivProjectChart", Strip::ProjectItems, 17},
    {"KivMuscle", Strip::ModelObjects, Kind(0)},
    {"KivSeg", Strip::ModelObjects, Kind(3)},
    {"KivRefFrame", Strip::ModelObjects, Kind(2)},
    {"KivKinEq", Strip::ModelObjects, Kind(5)},
    {"KivJoint", Strip::ModelObjects, Kind(1)},
    {"KivRecruitedForce", Strip::ModelObjects, Kind(17)},
    {"KivLigament", Strip::ModelObjects, Kind(20)},
    {"KivForceSurfaceContact", Strip::ModelObjects, Kind(8)},
    {"KivAppliedForce", Strip::ModelObjects, Kind(19)},
    {"KivReacForce", Strip::ModelObjects, Kind(18)},
    {"KivForceBase", Strip::ModelObjects, Kind(8)},
    {"KivInputBVH", Strip::ModelObjects, Kind(12)},
    {"KivInputC3D", Strip::ModelObjects, Kind(13)},
    {"KivInputKIVDATA", Strip::ModelObjects, Kind(11)},
    {"KivInputXML", Strip::ModelObjects, Kind(14)},
    {"KivInputFile", Strip::ModelObjects, Kind(10)},
    {"KivOutputGCD", Strip::ModelObjects, Kind(16)},
    {"KivOutputFile", Strip::ModelObjects, Kind(15)},
};
constexpr int kFolderIconCount = static_cast<int>(std::size(kFolderIcons));

// Component folders: a component definition, or a folder with one among its direct members.
constexpr int kComponentFolderIcon = Kind(21);

// The folders' classes live in several libraries, some above this one: each descriptor is found
// by name in the class registry when first needed and kept (descriptors live as long as the
// process). A class that is not registered (its library not started) is looked up again next
// time.
const KivRuntimeClass* FolderIconClass(int row) {
    static std::array<const KivRuntimeClass*, kFolderIconCount> found{};
    if (found[row] == nullptr) {
        const ALibraryRegistry& registry = ALibraryRegistry::Instance();
        const std::string_view name = kFolderIcons[row].className;
        const KivRuntimeClass* descriptor = registry.FindDeclarable(name);
        found[row] = descriptor != nullptr ? descriptor : registry.FindHidden(name);
    }
    return found[row];
}

// How far a chain of references is followed before it counts as ending nowhere.
constexpr int kMaxReferenceHops = 64;

// Handed out by reference so that the list can be made on first use and reset when the application
// object goes.
std::unique_ptr<TreeImageList>& SharedList() {
    static std::unique_ptr<TreeImageList> list;
    return list;
}

} // namespace

TreeImageList::TreeImageList() = default;
TreeImageList::~TreeImageList() = default;

// The order is folders, values, operations, project items, model objects, which is not the order
// of Strip; callers have to index by this one.
std::array<int, 5> TreeImageList::GetOffsets() const {
    return {m_folderOffset, m_valueOffset, m_operationOffset, m_projectOffset, m_modelObjectOffset};
}

// An index outside the list gives one shared empty icon. Otherwise the reference points into the
// list's own storage, so filling the list again invalidates it.
const QIcon& TreeImageList::GetIcon(int index) const {
    static const QIcon none;
    if (index < 0 || index >= GetImageCount())
        return none;
    return m_icons[static_cast<std::size_t>(index)];
}

void CreateTreeImageList(TreeImageList& list, DpiPair dpi) {
    // Each offset below is the image count at that moment, so filling must start from an empty
    // list: if the first strip cuts into 12 cells, the second starts at 12.
    list.m_icons.clear();
    // Set before the loop, which cuts each strip into cells of this width.
    list.m_iconSize = ScaleForDpi(DpiSize{16, 13}, dpi);
    const int step = DpiExtraPixelsFor(dpi);
    for (const int strip : TreeImageListOrder) {
        const int offset = list.GetImageCount();
        switch (strip) {
        case TreeStrip6:
            list.m_folderOffset = offset;
            break;
        case TreeStrip9:
            list.m_operationOffset = offset;
            break;
        case TreeStrip8:
            list.m_valueOffset = offset;
            break;
        case TreeStrip10:
            list.m_projectOffset = offset;
            break;
        case TreeIconStrip:
            list.m_modelObjectOffset = offset;
            break;
        // A strip without an offset of its own still adds its cells, which moves the start of
        // every strip after it.
        default:
            break;
        }
        const QImage image = LoadImageStrip(strip, step);
        for (const QImage& cell : CutImageStrip(image, list.m_iconSize.cx, true))
            list.m_icons.emplace_back(QPixmap::fromImage(cell));
    }
}

void CreateTreeImageList(TreeImageList& list) {
    CreateTreeImageList(list, GetScreenDpi());
}

// The first call makes pixmaps, so the QGuiApplication must exist by then. Do not keep the
// reference beyond the application object, whose end resets the list.
TreeImageList& GetSharedTreeImageList() {
    std::unique_ptr<TreeImageList>& list = SharedList();
    if (list == nullptr) {
        list = std::make_unique<TreeImageList>();
        CreateTreeImageList(*list);
        // The icons are pixmaps of this application object: they end with it.
        if (QCoreApplication* application = QCoreApplication::instance())
            QObject::connect(application, &QObject::destroyed, [] { SharedList().reset(); });
    }
    return *list;
}

int GetTreeImageIndex(const KivObject* object) {
    return GetSharedTreeImageList().GetTreeImageIndex(object);
}

int GetTreeImageIndex(const TreeElement& element) {
    return GetSharedTreeImageList().GetTreeImageIndex(element);
}

int TreeImageList::GetTreeImageIndex(const TreeElement& element) const {
    if (element.IsComponent()) {
        const VirtualTreeNode* component = element.GetComponent();
        if (component == nullptr)
            return m_folderOffset + 1;
        // Each object of the item comes back to this list's own lookup, so null objects and
        // references are resolved before the images are compared.
        return component->GetImageIndex(
            [this](const KivObject* object) { return GetTreeImageIndex(object); });
    }
    return GetTreeImageIndex(element.GetObject());
}

// However many references are followed, the index rises by one only: if a folder's own icon is 30,
// a reference to it gives 31, and so does a reference to that reference.
int TreeImageList::GetTreeImageIndex(const KivObject* object) const {
    if (object == nullptr)
        return m_folderOffset + 1;
    const KivObject* shown = object;
    for (int hops = 0; shown->IsReference(); ++hops) {
        // `shown` is still a reference here, so its icon goes by the kind that the reference
        // object itself reports. With A and B referring to each other, a lookup of A follows 64
        // hops, stands on A again and gives A's icon plus one.
        const KivObject* target = shown->GetLinkedTarget();
        // Not linked (or a chain that comes back on itself): there is no target to show.
        if (target == nullptr || target == shown || hops == kMaxReferenceHops)
            return IconOfNonReference(*shown) + 1;
        shown = target;
    }
    return IconOfNonReference(*shown) + (shown == object ? 0 : 1);
}

int TreeImageList::IconOfNonReference(const KivObject& object) const {
    if (object.IsKindOfFolder())
        return IconOfFolder(object);
    if (object.IsKindOfValue())
        return IconOfValue(object);
    // Not relative to a strip's offset: this is the first image of the whole list.
    return 0;
}

// Component definitions are tested before the class table, so even a KivOperation folder with a
// definition among its members shows the component icon, 63 cells into the model object strip.
int TreeImageList::IconOfFolder(const KivObject& object) const {
    if (object.IsDerivedFrom(KivComponentDefinition::GetRuntimeClass()))
        return m_modelObjectOffset + kComponentFolderIcon;
    const KivMemberRange definitions = KivFolder::FilterMembers<KivComponentDefinition>(&object);
    if (definitions.begin() != definitions.end())
        return m_modelObjectOffset + kComponentFolderIcon;
    const KivRuntimeClass* descriptor = object.GetDynamicRuntimeClass();
    if (descriptor == nullptr)
        return m_folderOffset;
    for (int row = 0; row < kFolderIconCount; ++row) {
        const KivRuntimeClass* rowClass = FolderIconClass(row);
        // A null row class is one not registered yet; passing over it lets a later row still
        // match, for instance one for a base class.
        if (rowClass == nullptr || !descriptor->IsDerivedFrom(rowClass))
            continue;
        switch (kFolderIcons[row].strip) {
        case Strip::Operations:
            return m_operationOffset + kFolderIcons[row].icon;
        case Strip::ProjectItems:
            return m_projectOffset + kFolderIcons[row].icon;
        case Strip::ModelObjects:
            return m_modelObjectOffset + kFolderIcons[row].icon;
        // No row of the table names these two strips; the cases keep the switch complete over
        // Strip.
        case Strip::Folders:
        case Strip::Values:
            return m_folderOffset + kFolderIcons[row].icon;
        }
    }
    return m_folderOffset;
}

// The first matching class wins. KivOutputFloat is asked about only inside the KivFloat branch,
// where it gives 6 instead of 5; a value of none of the classes, or without a descriptor, gives 4,
// all counted from the value offset.
int TreeImageList::IconOfValue(const KivObject& object) const {
    const KivRuntimeClass* descriptor = object.GetDynamicRuntimeClass();
    if (descriptor == nullptr)
        return m_valueOffset + 4;
    if (descriptor->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
        return m_valueOffset + (descriptor->IsDerivedFrom(KivOutputFloat::GetRuntimeClass()) ? 6 : 5);
    }
    if (descriptor->IsDerivedFrom(KivString::GetRuntimeClass()))
        return m_valueOffset + 7;
    if (descriptor->IsDerivedFrom(KivInt::GetRuntimeClass()))
        return m_valueOffset + 8;
    if (descriptor->IsDerivedFrom(KivFile::GetRuntimeClass()))
        return m_valueOffset + 9;
    if (descriptor->IsDerivedFrom(KivSwitch::GetRuntimeClass()) ||
        descriptor->IsDerivedFrom(KivSwitchVar::GetRuntimeClass()))
        return m_valueOffset + 10;
    return m_valueOffset + 4;
}
