#include "Kivlang/MemberSpec.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

// Each table is built on the first call of its function and lives until the process ends.

const std::string& InitDemandName(int demand) {
    static const std::map<int, std::string> names{{0, "Optional"}, {1, "Obligatory"}, {2, "Denied"}};
    return names.at(demand);
}

const std::string& EvaluationMomentName(int moment) {
    static const std::map<int, std::string> names{{-1, "NotDefinedDemand"},
                                                  {0, "SysConst"},
                                                  {1, "PreprocVar"},
                                                  {2, "Const"},
                                                  {3, "ConfigVar"},
                                                  {4, "DesignVar"},
                                                  {5, "TimeVar"},
                                                  {6, "PosVar"},
                                                  {7, "VelVar"},
                                                  {8, "AccVar"},
                                                  {9, "ForceVar"},
                                                  {10, "OutputVar"},
                                                  {11, "DesignMeasureVar"},
                                                  {12, "ModelSceneVar"},
                                                  {13, "RuntimeVar"},
                                                  {14, "NotDefined"}};
    return names.at(moment);
}

const std::string& AccessLevelName(int access) {
    static const std::map<int, std::string> names{{0, "Normal"}, {1, "Hidden"},     {2, "Detailed"},
                                                  {3, "System"}, {4, "Deprecated"}, {5, "MarkedForRemoval"}};
    return names.at(access);
}

const std::string& MemberSpec::PooledNote(std::string note) {
    if (note.empty())
        return EmptyNote();
    // Kept to the end of the process, past the objects that static destructors free.
    static std::mutex* const lock = new std::mutex();
    static std::set<std::string>* const notes = new std::set<std::string>();
    const std::lock_guard<std::mutex> guard(*lock);
    return *notes->insert(std::move(note)).first;
}

namespace {

// Starts at 1 and passes over 0 when it wraps, so that 0 never stands for a current stamp.
std::atomic<std::uint32_t> gMomentChanges{1};

} // namespace

void MemberSpec::CountMomentChange() {
    if (gMomentChanges.fetch_add(1, std::memory_order_relaxed) + 1 == 0)
        gMomentChanges.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t MemberSpec::GetMomentChangeStamp() {
    return gMomentChanges.load(std::memory_order_relaxed);
}
