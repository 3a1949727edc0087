#pragma once
// KivConfigRegistry: what the model root "Main" keeps about the configuration folders of the
// loaded model: every configuration folder in the order it was built, the same folders in
// dependency order, and whether each of the three ordered per-moment passes has run in the
// evaluation of the current moment. KivConfigFolder maintains it; the model root owns it.

#include <array>
#include <vector>

class KivConfigFolder;

struct KivConfigRegistry {
    // Every configuration folder in construction order; an entry is null once its folder is
    // destroyed.
    std::vector<KivConfigFolder*> folders;
    // The same folders, each after every folder it depends on.
    std::vector<KivConfigFolder*> ordered;
    // Per ordered pass (moment hooks, re-evaluation hooks, member updates): it has run over the ordered
    // folders in the evaluation of the current moment.
    std::array<bool, 3> passRun{};

    // The registry of the current model root; null when the model root is not a KivMainFolder.
    static KivConfigRegistry* Current();
};
