/*
 * Passes its arguments to the folder base and adds nothing.
 */
#include "gui/workspace/CFilePreviewViewData.h"

CFilePreviewViewData::CFilePreviewViewData(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFolder(owner, name, std::move(spec)) {}
