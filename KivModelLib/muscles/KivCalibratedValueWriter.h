#pragma once
// KivCalibratedValueWriter: the one way a calibrated length reaches a muscle model's member. A
// muscle model names the members that take a calibrated fibre or tendon length and hands each,
// with its value, to the writer it is given; the calibration study is that writer and decides how
// the value is set and what happens when a member refuses it.

class KivValue;

class KivCalibratedValueWriter {
public:
    virtual ~KivCalibratedValueWriter() = default;
    // Sets `member` to the scalar `value`; a member that refuses it stops the calibration with the
    // writer's message.
    virtual void WriteCalibratedValue(KivValue& member, double value) = 0;
};
