#pragma once
// The System values: the global root's member "System", a tree of folders of values through
// which a model reads, and partly sets, Kivano's own settings:
//   System.Float, System.Int        limits of the number types
//   System.Lib.MKL, System.Lib.OpenMP
//                                   thread settings of the numerical libraries
//   System.Compatibility            switches for older models
//   System.Environment              texts about the running environment
//   System.StandardViews            the predefined layers and standard model views
//   System.Drawing.DefaultVisibility
//                                   which kinds of objects get a visible default drawing
// The tree is built once with the global root and lives as long as it. The folders whose
// values act on the numerical libraries apply them at start-up and again in the first
// configuration step of every model load (KivSystemFolder::ApplySettings).
//
// This header holds the folders that only carry values; the folders that act live in their
// own headers.

#include "Kivlang/KivSystemFolder.h"

class KivSwitchVar;

class KivSystemValuesFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesFolder)
    // Builds the seven sub-folders, in member order: Float, Int, Lib, Compatibility,
    // Environment, StandardViews, Drawing.
    KivSystemValuesFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// Digits 15, MaxVal (the largest double), MinVal (the smallest normal double), Epsilon.
class KivSystemValuesFloatFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesFloatFolder)
    KivSystemValuesFloatFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// MaxVal and MinVal of the 32-bit integers.
class KivSystemValuesIntFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesIntFolder)
    KivSystemValuesIntFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// MKL, then OpenMP.
class KivSystemValuesLibFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesLibFolder)
    KivSystemValuesLibFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// StandardViewDefinitions, then Layers.
class KivSystemValuesStandardViewsFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesStandardViewsFolder)
    KivSystemValuesStandardViewsFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// The system's standard model-view definitions, each with its view name:
// GSVMechanicalSegmentsJoints, GSVMechanicalSegments, GSVMusculoskeletalMuscleBoneLigaments and
// GSVKinematicsDriversMotion. At the constants of every load, when it sits in the standard views
// folder, it empties them and fills them anew from the folder's Layers.
class KivSystemValuesStandardViewDefinitionsFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesStandardViewDefinitionsFolder)
    KivSystemValuesStandardViewDefinitionsFolder(KivFolder* owner, const ACollectedStr& name,
                                                 MemberSpec spec);
    bool MomentHook(EvalMoment moment) override;
};

// The system's sixteen standard object layers (OLGMuscles ... OLGKinematicsMocapMarkers), each
// given its kind, which picks the model classes it lists.
class KivSystemValuesLayersFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesLayersFolder)
    KivSystemValuesLayersFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// DefaultVisibility.
class KivSystemValuesDrawingFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesDrawingFolder)
    KivSystemValuesDrawingFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// One switch per kind of model object, all Off: AllOnOff, KivRefFrameOnOff, KivSegOnOff,
// KivJointOnOff, KivParamSurfOnOff, KivMuscleOnOff, KivForceOnOff, KivForceSurfaceOnOff,
// KivKinMeasureOnOff. An object without a drawing of the model's own makes its default drawing
// visible when AllOnOff or its class's switch is On.
class KivSystemValuesDefaultVisibilityFolder : public KivSystemFolder {
    KIV_RUNTIME_CLASS(KivSystemValuesDefaultVisibilityFolder)
    KivSystemValuesDefaultVisibilityFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// A switch member of the System tree (Optional, Const) that holds the global root's Off: the
// state of that name in the root of `owner`'s tree, which is being built with the System tree.
KivSwitchVar* CreateSystemSwitch(KivFolder* owner, const char* name);
