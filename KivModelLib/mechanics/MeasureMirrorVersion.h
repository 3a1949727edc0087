#pragma once
// A count that moves on whenever some kinematic measure's layout is configured or the measure
// whose Jacobians it mirrors (KivKinMeasureBase::MirrorJacobiansOf) is set or ended: what a study
// found about its measures' mirrors stands while the count stays.

#include <cstdint>

std::uint64_t GetMeasureMirrorVersion();
