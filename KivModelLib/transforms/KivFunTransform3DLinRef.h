#pragma once
// The reference-frame transforms of a model: they express points given in the coordinates of
// one frame of the mechanical model in the coordinates of another frame, or globally.
//
//   KivFunTransform3DLinRef T = { Ref = &Seg.Node; };     // T(p): node coordinates to segment
//                                                          // coordinates; RefTarget = &Seg.Other
//                                                          // maps to that node's coordinates
//   transf3D(p)                       p unchanged
//   transf3D(p, &F)                   global coordinates of p given in frame F
//   transf3D(p, &F, &G)               coordinates in G of p given in F (global for G = None)
//   transf3D(p, &F, &G, Off, On)      as above, rotations only (the switches turn translation
//                                     and rotation on or off)
//
// A KivFunTransform3DLinRef relates two frames of one rigid body (a segment or a fixed frame
// with its nodes); KivFunTransform3DLinRef2 also takes its frames from call arguments, like
// "transf3D", and relates any frames. The calls with frame arguments are evaluated with the
// positions, since frames move with the model; the mappings always read the frames' current
// positions and orientations.

#include "KivStd/functions/KivFunTransform3D.h"

class KivMechObject;
class KivObjectPtrVar;
class KivSwitchVar;
class KivFunTransform3DLinRefBase;

// The frame parts of a change of frame: the rotation matrices (9 numbers, row by row, local to
// global) and positions of the source and target frames, each live frame data or none.
struct FrameChangeRefs {
    const double* SourceRotation = nullptr;
    const double* SourcePosition = nullptr;
    const double* TargetRotation = nullptr;
    const double* TargetPosition = nullptr;

    // The source parts from the frame of `object` (none without object or frame).
    void SetSource(KivMechObject* object);
    void SetTarget(KivMechObject* object);
    // Leaves out both positions without translation and both rotations without rotation.
    void Restrict(bool translation, bool rotation);
};

// out = R2ᵀ·(R1·in + t1 − t2), each part left out when it is none: from frame 1 to global
// coordinates, then to frame 2.
void ChangeFrame(double* out, const double* in, const FrameChangeRefs& refs);

// The overload with a source frame argument: transf3D(p, ref). The target is the owner's.
// Not a class of its own in the registry: it reports the descriptor of KivMonoFunction.
class KivMonoFunTransform3DLinRefArg1 : public KivMonoFunTransform3D {
public:
    KivMonoFunTransform3DLinRefArg1(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;

    // Maps one point with the frames of the call's arguments; `ownerRefs` are the owner's
    // cached frames.
    virtual void MapPointByArguments(double* out, const double* in, const FrameChangeRefs& ownerRefs);
    virtual bool TranslationEnabled();
    virtual bool RotationEnabled();

protected:
    // Reads the switch arguments (the overload with options).
    virtual void ReadSwitches(const KivArgumentList& arguments) {}

    KivFunTransform3DLinRefBase* m_owner;
    FrameChangeRefs m_refs; // the frames of the last call
};

// transf3D(p, ref, target): both frames from the arguments.
class KivMonoFunTransform3DLinRefArg2 : public KivMonoFunTransform3DLinRefArg1 {
public:
    KivMonoFunTransform3DLinRefArg2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void MapPointByArguments(double* out, const double* in, const FrameChangeRefs& ownerRefs) override;
};

// transf3D(p, ref, target, translationOnOff, rotationOnOff).
class KivMonoFunTransform3DLinRefArg4 : public KivMonoFunTransform3DLinRefArg2 {
public:
    KivMonoFunTransform3DLinRefArg4(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    bool TranslationEnabled() override { return TranslationArg; }
    bool RotationEnabled() override { return RotationArg; }

    bool TranslationArg = true;
    bool RotationArg = true;

protected:
    void ReadSwitches(const KivArgumentList& arguments) override;
};

class KivFunTransform3DLinRefBase : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DLinRefBase)
    KivFunTransform3DLinRefBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At DesignVar the frames are looked up again at the next mapping.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // Caches the frames at the first mapping after a change, then MapPoint.
    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override;
    // Maps one point with the cached frames.
    virtual void MapPoint(double* out, const double* in, KivMonoFunction* caller);

    bool TranslationOn = true;
    bool RotationOn = true;

protected:
    // Whether `caller` is one of the transform's own frame-argument overloads.
    KivMonoFunTransform3DLinRefArg1* OwnOverload(KivMonoFunction* caller);

    bool FramesCached = false;
    bool NoDefaultTarget = false;
    KivMechObject* RefObject = nullptr;
    KivMechObject* RefTargetObject = nullptr;
    FrameChangeRefs Cached; // SourceRotation, SourcePosition, TargetRotation, TargetPosition
};

// A transform between two frames that the model names in its members "Ref" and "RefTarget"
// (the root frame of "Ref" when not given), with the switches "TranslationOnOff" and
// "RotationOnOff".
class KivFunTransform3DLinRef : public KivFunTransform3DLinRefBase {
    KIV_RUNTIME_CLASS(KivFunTransform3DLinRef)
    KivFunTransform3DLinRef(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At DesignVar the members are read again.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // At DesignVar: "Ref" and "RefTarget" must lie on one rigid body (unless the class takes
    // any target), else a fatal error on "RefTarget".
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    KivObjectPtrVar& GetRefMember() const { return *m_ref; }

private:
    void ReadMembers();

    KivObjectPtrVar* m_ref;
    KivObjectPtrVar* m_refTarget;
    KivSwitchVar* m_translationOnOff;
    KivSwitchVar* m_rotationOnOff;
};

// KivFunTransform3DLinRef that also answers "transf3D"'s calls with frame arguments.
class KivFunTransform3DLinRef2 : public KivFunTransform3DLinRef {
    KIV_RUNTIME_CLASS(KivFunTransform3DLinRef2)
    KivFunTransform3DLinRef2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void MapPoint(double* out, const double* in, KivMonoFunction* caller) override;
};

// The class of the built-in "transf3D": frames only from call arguments.
class KivFunTransform3DLinRef4Globals : public KivFunTransform3DLinRefBase {
    KIV_RUNTIME_CLASS(KivFunTransform3DLinRef4Globals)
    KivFunTransform3DLinRef4Globals(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void MapPoint(double* out, const double* in, KivMonoFunction* caller) override;
};
