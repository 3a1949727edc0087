#pragma once
// A count that moves on whenever some kinematic measure's layout is configured, the measure
// whose Jacobians it mirrors (KivKinMeasureBase::MirrorJacobiansOf) is set or ended, or its
// Jacobians member stops showing the mirror's storage: what a study found about its measures'
// mirrors stands while the count stays.

#include <cstdint>

std::uint64_t GetMeasureMirrorVersion();
