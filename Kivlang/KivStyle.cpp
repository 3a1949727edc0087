/*
 * Passes a style's update on to the system folder's.
 */
#include "Kivlang/KivStyle.h"

void KivStyle::Update() {
    KivSystemFolder::Update();
}
