#include "Kivlang/MemberSpec.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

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

namespace {

// The pooled notes: each distinct text once, numbered from 1 in the order of their first use. Kept
// to the end of the process, past the objects that static destructors free.
struct NotePool {
    std::mutex lock;
    std::deque<std::string> texts{std::string()}; // number 0: the empty note
    std::map<std::string, std::uint32_t, std::less<>> numbers;
};

NotePool& Notes() {
    static NotePool* const pool = new NotePool();
    return *pool;
}

} // namespace

std::uint32_t MemberSpec::PooledNote(std::string note) {
    if (note.empty())
        return 0;
    NotePool& pool = Notes();
    const std::lock_guard<std::mutex> guard(pool.lock);
    const auto found = pool.numbers.find(note);
    if (found != pool.numbers.end())
        return found->second;
    const auto number = static_cast<std::uint32_t>(pool.texts.size());
    pool.texts.push_back(note);
    pool.numbers.emplace(std::move(note), number);
    return number;
}

const std::string& MemberSpec::NoteText(std::uint32_t number) {
    NotePool& pool = Notes();
    // A deque's elements stay where they are while it grows; the lock guards its index.
    const std::lock_guard<std::mutex> guard(pool.lock);
    return pool.texts[number];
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
