#pragma once
// The gravity that a mechanical object feels: that of the study that collected it. A segment
// counts its potential energy with it and a force measure weighs its segments with it; a study
// with a gravity (the mechanical study: its Gravity in the axes of its inertial frame) answers it
// through GravitySource.

#include "Kivlang/KivObject.h"

class GravitySource {
public:
    virtual ~GravitySource() = default;

    // The gravity in global axes.
    virtual void GetGravity(double out[3]) const = 0;
};

// The gravity of `study` when it is a gravity source, else zero (no study, or an owner that has no
// gravity).
inline void GravityOf(const GravitySource* source, double g[3]) {
    g[0] = g[1] = g[2] = 0.0;
    if (source != nullptr)
        source->GetGravity(g);
}
inline void GravityOf(const KivObject* study, double g[3]) {
    GravityOf(dynamic_cast<const GravitySource*>(study), g);
}
