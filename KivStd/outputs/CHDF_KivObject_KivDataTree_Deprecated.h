#pragma once
// Data files of the older tree layout, which Kivano still reads but no longer writes: the
// objects of a folder are groups inside container groups of the folder's group, and a value is
// a group carrying the value's attributes that holds one dataset "Data". Saving with this class
// writes the current tree layout.

#include "KivStd/outputs/CHDF_KivObject_KivDataTree.h"

class CHDF_KivObject_KivDataTree_Deprecated : public CHDF_KivObject_KivDataTree {
public:
    using CHDF_KivObject_KivDataTree::CHDF_KivObject_KivDataTree;

    bool LoadIntoExisting(H5::Group& location, KivFolder* folder) override;
    bool LoadCreatingObjects(H5::Group& location, KivFolder* folder, EvalMoment moment) override;

private:
    // Reads the dataset "Data" of a value's group into the value of the group's complete name
    // (made in `folder` when `creating` and none exists).
    bool ReadDataMember(H5::Group& location, KivFolder* folder, bool creating, EvalMoment moment);
    // Walks a value's or folder's group: its dataset "Data" is read into its value, and the groups
    // inside each container group are handed to `readGroup`; false when anything was not read.
    template <typename GroupReader>
    bool ReadContainers(H5::Group& location, KivFolder* folder, bool creating, EvalMoment moment,
                        GroupReader readGroup);
};
