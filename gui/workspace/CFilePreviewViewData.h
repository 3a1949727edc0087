#pragma once
// CFilePreviewViewData: the window-state folder of the file preview. The preview keeps nothing of
// its own between sessions; the folder holds the pane's place in the window-state script.

#include "Kivlang/KivFolder.h"

class CFilePreviewViewData : public KivFolder {
    KIV_RUNTIME_CLASS(CFilePreviewViewData)
    CFilePreviewViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
