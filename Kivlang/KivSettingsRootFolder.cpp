/*
 * Hands KivFolder the fixed arguments that make the settings root.
 */
#include "Kivlang/KivSettingsRootFolder.h"

KivSettingsRootFolder::KivSettingsRootFolder()
    : KivFolder(nullptr, ACollectedStr::Collect("Settings"),
                MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal)) {}
