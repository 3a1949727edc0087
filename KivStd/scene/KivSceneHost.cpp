#include "KivStd/scene/KivSceneHost.h"

#include "Kivlang/KivlangApp.h"

KivSceneHost* KivSceneHost::Get() {
    return dynamic_cast<KivSceneHost*>(KivlangApp::GetApp());
}
