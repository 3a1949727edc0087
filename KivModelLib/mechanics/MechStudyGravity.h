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

    // The gravity in global axes: the one held while it is held (HoldGravity), else GetGravity's.
    void Gravity(double out[3]) const {
        if (!m_gravityHeld) {
            GetGravity(out);
            return;
        }
        out[0] = m_heldGravity[0];
        out[1] = m_heldGravity[1];
        out[2] = m_heldGravity[2];
    }

protected:
    // For a stretch of work during which neither the gravity nor the axes it is given in change
    // (a step's output values, where every segment reads it): GetGravity is asked once, and
    // Gravity answers that until ReleaseGravity.
    void HoldGravity() {
        GetGravity(m_heldGravity);
        m_gravityHeld = true;
    }
    void ReleaseGravity() { m_gravityHeld = false; }

private:
    double m_heldGravity[3] = {0.0, 0.0, 0.0};
    bool m_gravityHeld = false;
};

// The gravity of `study` when it is a gravity source, else zero (no study, or an owner that has no
// gravity).
inline void GravityOf(const GravitySource* source, double g[3]) {
    g[0] = g[1] = g[2] = 0.0;
    if (source != nullptr)
        source->Gravity(g);
}
inline void GravityOf(const KivObject* study, double g[3]) {
    GravityOf(dynamic_cast<const GravitySource*>(study), g);
}
