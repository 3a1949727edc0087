#pragma once
// KivDrawPointCloud: a set of points given in the axes of the reference frame (or other 3-D
// object) it is declared in, drawn as one set of points or as a marker per point, with a name
// label at a point where a name is given:
//
//   KivDrawPointCloud Cloud = {
//     Points = {{0, 0, 0}, {0.1, 0, 0}, {0.1, 0.1, 0}};   // one row x, y, z per point
//     PointNames = {"a", "b", "c"};
//     Points3D = On;                                     // markers; Off: one unlit point set
//   };
//
//   Points      matrix of 3 columns, Obligatory, RuntimeVar: copied at every run-time evaluation
//   PointNames  names of points 0, 1, ..., DesignVar; empty
//   PointStyle  the markers: Style (PointStyleSphere), Size (0.0025), SkipPoints (0: every point;
//               s: every (s + 1)-th point gets a marker and a label), Const
//   Points3D    Off, Const
//   ShowNames   On, Const: a label at each point that gets one and has a name
// Of the font "TextFont": not sized in the model, 22 high, drawn over the model, black. Its scene
// object (ZEPDrawPointCloud.h) makes the markers and labels once, for the points there are then.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <vector>

class KivMatrix;
class KivRefFrame;
class KivStringArray;
class KivStyleDrawPointMarkers;
class KivSwitchVar;

class KivDrawPointCloud : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawPointCloud)
    KivDrawPointCloud(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // At RuntimeVar the points are copied from "Points" after the folder's own evaluation.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // 1 plus the member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The frame the drawing belongs to, then the frames among the owner's members.
    void UpdateDrawing() override;
    // Widens the box by the position of each of those frames (not by the points).
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // A ZEP::ZEPDrawPointCloud with its markers or point set and its labels, linked to this
    // drawing, with its opacity, hidden unless Visible is On, and the member folders' scene objects.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

    // x, y, z of each point, as "Points" was last evaluated.
    const std::vector<double>& GetPoints() const { return m_pointValues; }
    KivStringArray& GetPointNames() const { return *m_pointNames; }
    KivMatrix& GetPointsMember() const { return *m_points; }
    KivStyleDrawPointMarkers& GetPointStyle() const { return *m_pointStyle; }
    KivSwitchVar& GetPoints3D() const { return *m_points3D; }
    KivSwitchVar& GetShowNames() const { return *m_showNames; }
    const std::vector<KivRefFrame*>& GetFrames() const { return m_frames; }
    // Copies "Points" into the point list.
    void CopyPoints();

private:
    std::vector<KivRefFrame*> m_frames;
    KivMatrix* m_points;
    KivStringArray* m_pointNames;
    KivStyleDrawPointMarkers* m_pointStyle;
    KivSwitchVar* m_points3D;
    KivSwitchVar* m_showNames;
    std::vector<double> m_pointValues;
};
