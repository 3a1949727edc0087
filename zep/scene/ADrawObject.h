#pragma once
// ADrawObject: what the application's drawing scene asks of every drawing object of a model,
// beside its language base. After each step the scene calls UpdateGeometry (read the model's
// geometry) and UpdateDrawingData (read the drawing's own values) on every drawing; the box
// frames the view; WriteVrml contributes to the VRML export. Free of OpenSceneGraph: the
// language classes' headers include it.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

class ADrawObject {
public:
    virtual ~ADrawObject() = default;
    virtual void PrepareDrawing() {}
    virtual void UpdateGeometry() {}
    virtual void UpdateDrawingData() = 0;
    // True when UpdateDrawingData does something: a scene steps only the drawings that answer
    // true. A class whose UpdateDrawingData does nothing answers false.
    virtual bool StepsDrawingData() const { return true; }
    // Called when the drawing data have been read; the drawings do nothing here.
    virtual void FinishDrawingData() = 0;
    virtual void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) = 0;
    virtual void WriteVrml(std::ostream& out) {}

    // 0 for every drawing; 1 for the rigid ones (drawn in a reference frame).
    std::int32_t GetDrawKind() const { return m_kind; }

protected:
    void SetDrawKind(std::int32_t kind) { m_kind = kind; }
    // The drawing's own list, released with it.
    std::vector<double> m_drawData;

private:
    std::int32_t m_kind = 0;
};
