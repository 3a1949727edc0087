#pragma once
// ZEP::ZEPDrawMuscle: the scene object of a muscle drawing (KivDrawMuscle). When it is made it
// collects pointers to the live positions along the muscle's path: the frames of its path
// measure with the wrapping points of a shortest-path line between them, or, for a muscle on a
// sheet, the frames and wrapping points of its string. At every update that rebuilds geometry it
// hands the current positions to its tube (ZEPPrimitiveMuscle), which reads the muscle's values
// through this object. A drawing whose owner is no muscle draws nothing.

#include "KivStd/scene/ZEPDrawObject.h"
#include "zep/primitives/ZEPPrimitiveMuscle.h"

#include <vector>

class KivDrawMuscle;
class KivMuscle;

namespace ZEP {

class ZEPDrawMuscle : public ZEPDrawObject, public IMuscleDrawSource {
public:
    ZEPDrawMuscle(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawMuscle* drawing,
                  bool constructionFlag, bool part);
    ~ZEPDrawMuscle() override;

    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    // The muscles' filter, besides the composite's.
    bool MatchesFilter(int filter) const override;

    // --- What the tube reads ---------------------------------------------------------------------
    MuscleDrawValues GetMuscleDrawValues() const override;
    Vec3d GetDrawScaleColour(double x) const override;

    KivMuscle* GetMuscle() const { return m_muscle; }
    const std::vector<const double*>& GetPathPoints() const { return m_path; }
    ZEPPrimitiveMuscle* GetTube() const;

private:
    void CollectPath();

    KivDrawMuscle* m_drawing;
    KivMuscle* m_muscle = nullptr;
    std::vector<const double*> m_path;
};

} // namespace ZEP
