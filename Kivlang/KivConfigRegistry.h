#pragma once
// KivConfigRegistry: what the model root "Main" keeps about the configuration folders of the
// loaded model: every configuration folder in the order it was built, the same folders in
// dependency order, and whether each of the three ordered per-moment passes has run in the
// evaluation of the current moment. KivConfigFolder maintains it; the model root owns it.

#include <array>
#include <cstddef>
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
    // Null entries of `folders` kept for folders that a model object puts off making (see
    // ReservePlace), and whether one took its place after the ordering: the ordered list is then
    // made again before the next ordered pass.
    std::size_t reserved = 0;
    bool reorderDue = false;

    // The registry of the current model root; null when the model root is not a KivMainFolder.
    static KivConfigRegistry* Current();
    // Keeps a place in construction order in the current registry for a configuration folder
    // that is made later, so that it is ordered as if it had been made now; answers the place
    // (SIZE_MAX without a registry).
    static std::size_t ReservePlace();
    // The configuration folders that this thread builds next take the places kept from `place`
    // on, one each, as long as kept places follow; SIZE_MAX ends the taking.
    static void TakePlaceNext(std::size_t place);
};
