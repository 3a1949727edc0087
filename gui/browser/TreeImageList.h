#pragma once
// The pictures of the object trees: one list of icons shared by every tree, cut from the five tree
// image strips in the variant drawn for the screen's resolution, and the choice of an item's icon
// by what it shows: a folder by its class (a segment, a joint, a muscle, an operation, a project
// item...), a value by its kind, a reference by what it refers to. User-interface thread only.

#include "gui/shell/DpiHelpers.h"

#include <array>
#include <vector>

class KivObject;
class QIcon;
class TreeElement;

class TreeImageList {
public:
    // The icons of the strips, one strip after the other: 0 to 6 folders, 7 to 18 operations,
    // functions and studies, 19 to 32 values, 33 to 50 project items, 51 to 116 model objects.
    // Index 18 marks the selected operation.
    static constexpr int SelectedOperationImage = 18;

    // An empty list: no icons, every strip at offset 0.
    TreeImageList();
    ~TreeImageList();
    TreeImageList(const TreeImageList&) = delete;
    TreeImageList& operator=(const TreeImageList&) = delete;

    // The index of the first icon of each strip: folders (F), values (V), operations (O),
    // project items (P) and model objects (M). A model object of kind k has the icons M + 3k (the
    // object), M + 3k + 1 (a reference to such an object) and M + 3k + 2.
    int GetFolderOffset() const { return m_folderOffset; }
    int GetValueOffset() const { return m_valueOffset; }
    int GetOperationOffset() const { return m_operationOffset; }
    int GetProjectOffset() const { return m_projectOffset; }
    int GetModelObjectOffset() const { return m_modelObjectOffset; }
    // The five offsets in the order above.
    std::array<int, 5> GetOffsets() const;

    int GetImageCount() const { return static_cast<int>(m_icons.size()); }
    // The icon at an index; a null icon outside the list.
    const QIcon& GetIcon(int index) const;
    // The size of every icon: 16 × 13 at 96 dots per inch, scaled to the resolution.
    DpiSize GetIconSize() const { return m_iconSize; }

    // The icon index of what an item shows (an object; null: the icon of an empty item). Ends for
    // every object: a reference that is not linked has nothing to follow and shows its own
    // class's icon plus 1.
    int GetTreeImageIndex(const KivObject* object) const;
    // The icon index of a tree item: a component's own icon, else its object's.
    int GetTreeImageIndex(const TreeElement& element) const;

    // Fills the list in place for a screen of the resolution: the icon size is 16 × 13 scaled to
    // it, and each strip's variant for the resolution's scale step is cut into icons (magenta is
    // transparent), the strips appended in the order folders, operations, values, project items,
    // model objects. A list filled before is emptied first. Needs Qt's application object.
    friend void CreateTreeImageList(TreeImageList& list, DpiPair dpi);

private:
    int IconOfFolder(const KivObject& object) const;
    int IconOfValue(const KivObject& object) const;
    int IconOfNonReference(const KivObject& object) const;

    std::vector<QIcon> m_icons;
    DpiSize m_iconSize{16, 13};
    int m_folderOffset = 0;
    int m_valueOffset = 0;
    int m_operationOffset = 0;
    int m_projectOffset = 0;
    int m_modelObjectOffset = 0;
};

void CreateTreeImageList(TreeImageList& list, DpiPair dpi);
// The same for the primary screen's resolution.
void CreateTreeImageList(TreeImageList& list);

// The list every tree draws with, built for the screen on first use and kept until Qt's
// application object ends (the next application object gets a new one).
TreeImageList& GetSharedTreeImageList();
// The shared list, by the name the trees use.
inline TreeImageList& GetTreeImageList() {
    return GetSharedTreeImageList();
}
// The icon index of an object, and of a tree item, on the shared list.
int GetTreeImageIndex(const KivObject* object);
int GetTreeImageIndex(const TreeElement& element);
