#pragma once
// Kiv3DObject: the base of everything a model can show in a 3-D model view and of every
// mechanical object of the model (reference frames, segments, joints, measures, forces,
// muscles, surfaces). It answers where the object is and how it is turned, how many drawn
// objects it and its members make, which drawing objects belong to it, and how large its
// default drawings should be.
//
// The queries answer defaults instead of failing: an object without a position is drawn at
// (0, 0, 0), one without axes unrotated (Euler parameters (1, 0, 0, 0)).
//
// In a scene the object is mirrored by a ZEP::ZEP3DObject (ZEP3DObject.h), a composite linked to
// it that holds the scene objects of its drawable members; the drawing classes build their own
// scene objects (KivDrawObjectRigid, KivDrawObjectRigidFormatted and the model's drawings).

#include "Kivlang/KivConfigFolder.h"

#include <array>
#include <cstddef>
#include <unordered_set>
#include <vector>

class KivDrawObject;

// A set of drawing objects that remembers the order in which they were added.
class KivDrawObjectSet {
public:
    // Adds the object unless it is there already (or null); answers whether it was added.
    bool Insert(KivDrawObject* drawObject);
    bool Contains(const KivDrawObject* drawObject) const;
    std::size_t size() const { return m_ordered.size(); }
    bool empty() const { return m_ordered.empty(); }
    void clear();
    // The objects in the order they were added.
    const std::vector<KivDrawObject*>& GetObjects() const { return m_ordered; }
    auto begin() const { return m_ordered.begin(); }
    auto end() const { return m_ordered.end(); }

private:
    std::vector<KivDrawObject*> m_ordered;
    std::unordered_set<const KivDrawObject*> m_members;
};

class Kiv3DObject : public KivConfigFolder {
    KIV_RUNTIME_CLASS(Kiv3DObject)
    Kiv3DObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

protected:
    // For a class that may put off making its members, counters included.
    Kiv3DObject(KivFolder* owner, const ACollectedStr& name, MemberSpec spec, CountersPutOff putOff);

public:
    // The object as a 3-D object when its class is Kiv3DObject or derives from it, else null.
    static Kiv3DObject* DynamicCast(KivObject* object);
    static const Kiv3DObject* DynamicCast(const KivObject* object);

    // --- Position and orientation ----------------------------------------------------------------

    // The three global coordinates of the object's position; null when it has none (here).
    virtual const double* GetPosition() const { return nullptr; }
    // The object's rotation matrix, 9 numbers row by row (its columns are the object's axes in
    // global coordinates); null when it has none (here).
    virtual const double* GetAxes() const { return nullptr; }
    // The four Euler parameters of the object's orientation, scalar first; null when it has none
    // (here).
    virtual const double* GetEulerParameters() const { return nullptr; }
    // Brings the Euler parameters in line with the rotation matrix; nothing here.
    virtual void UpdateEulerParameters() {}

    // Where the object is drawn: its position, or (0, 0, 0) without one.
    virtual std::array<double, 3> GetDrawPosition() const;
    // How the object is drawn turned, as Euler parameters (scalar first): without axes
    // (1, 0, 0, 0); with axes the object's Euler parameters, or, when it keeps none, those of
    // its rotation matrix.
    virtual std::array<double, 4> GetDrawRotation() const;

    // --- Drawing objects ---------------------------------------------------------------------------

    // The number of drawn objects of the object and its members: 1 when the object has a
    // position, plus the counts of its member folders.
    virtual int CountDrawables() const;
    // Adds the drawing objects that the object draws itself with (its default drawings) to the
    // set; nothing here.
    virtual void AddDrawObjects(KivDrawObjectSet& drawObjects);
    // Adds the drawings that belong to the object in the model: the object itself when it is a
    // drawing object, and each direct member that is a drawing object and not one the object
    // made for itself (see KivDrawObject::SetBuiltIn). Members of members and references are
    // not visited. An object whose set stays empty has no drawing of the model's own.
    virtual void CollectOwnDrawObjects(KivDrawObjectSet& drawObjects);
    void CollectDrawings(KivDrawObjectSet& drawObjects) { CollectOwnDrawObjects(drawObjects); }

    // The objects that belong to this one as its parts, which the object layers take in with
    // it; none here.
    virtual const std::unordered_set<KivObject*>* GetObjectSet() const { return nullptr; }

    // --- Sizes of default drawings -------------------------------------------------------------

    // A characteristic size of the object for its default drawings; here the model's
    // characteristic length (GetDefaultDrawSize). Segments, nodes and joints answer their own.
    virtual double GetDrawSize() const;
    // Gives the drawing sizes that the model left undefined their defaults from GetDrawSize;
    // nothing here.
    virtual void SetDrawDefaults() {}

    // The model's characteristic length: the size a 3-D object without a size of its own
    // reports. The standard application sets it after every load; 0 before the first.
    static double GetDefaultDrawSize();
    static void SetDefaultDrawSize(double size);

    // --- The folder's scene queries --------------------------------------------------------------

    // CountDrawables, GetDrawPosition and GetDrawRotation.
    int CountSceneObjects() const override { return CountDrawables(); }
    // CountDrawables() > 0, true at once for an object with a position (which counts itself
    // there). A class whose count is 1 plus its member folders' answers true.
    bool DrawsAnything() const override;
    std::array<double, 3> GetScenePosition() const override { return GetDrawPosition(); }
    std::array<double, 4> GetSceneOrientation() const override { return GetDrawRotation(); }
    // A ZEP::ZEP3DObject linked to the object and stored as its scene object, with the scene
    // objects of the member folders that draw something; the caller adds it to `parent`.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
};
