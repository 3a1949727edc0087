#include "Kivlang/AExpressionHandler.h"

#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivValue.h"
#include "core/AErasablePointerMap.h"
#include "core/AFlatPointerSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The passes of any handler that ended by an exception so far.
std::uint64_t gBrokenPasses = 0;

// The passes of handlers under way on this thread. A plan's function runs with its value marked
// under way without counting it among the values under way (KivValue::IsAnyValueEvaluating): such
// marks exist only while a pass is under way.
thread_local int tPassesUnderWay = 0;

class PassUnderWay {
public:
    PassUnderWay() { ++tPassesUnderWay; }
    ~PassUnderWay() { --tPassesUnderWay; }
    PassUnderWay(const PassUnderWay&) = delete;
    PassUnderWay& operator=(const PassUnderWay&) = delete;
};

EvalMoment Previous(EvalMoment moment) {
    return static_cast<EvalMoment>(static_cast<std::int32_t>(moment) - 1);
}

EvalMoment Next(EvalMoment moment) {
    return static_cast<EvalMoment>(static_cast<std::int32_t>(moment) + 1);
}

bool IsLater(EvalMoment a, EvalMoment b) {
    return static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
}

bool HasSomethingToCompute(const KivValue& value) {
    return value.GetDefiningExpression() != nullptr || value.HasEvaluationFunction() ||
           value.GetComputedSource() != nullptr;
}

void LogErrorInExpression(const KivValue& value) {
    if (const AToken* token = value.GetDefiningToken())
        AUsrIO::AUsrMsg::WriteToLog(AError_ErrorInExpression(token));
}

// What a handler noted of a folder that its collection passed by with the members put off: its
// range, and the passes since (while the handler is live and `handler` set, its pass counts when
// it passed by; afterwards the counts of the passes of that collection) with its step roots.
using StepRoot = std::shared_ptr<const std::function<bool(const KivValue*)>>;
struct PassedByNote {
    AExpressionHandler* handler = nullptr;
    EvalMoment start;
    EvalMoment target;
    std::uint64_t full = 0;
    std::uint64_t step = 0;
    StepRoot root;
};

// True for a note of an ended handler that has no pass to catch up: it changes nothing.
bool IsSpent(const PassedByNote& note) {
    return note.handler == nullptr && note.full == 0 && note.step == 0;
}

// The notes of a folder. A collection passes by many folders alike (the drawings of a model),
// which hold one list of the same notes between them: a handler's note is made once for all the
// folders it passes by in a collection, and a list once per list of notes it extends. The
// folders that hold a list count it; the last one to let go deletes it.
struct NoteList {
    std::vector<std::shared_ptr<PassedByNote>> notes;
    std::size_t holders = 0;
};

void Hold(NoteList* list) {
    ++list->holders;
}

void Release(NoteList* list) {
    if (list != nullptr && --list->holders == 0)
        delete list;
}

// What a live handler noted since its last collection ended: its notes and the lists it made by
// extending others with its latest note (each list held by the pair).
struct Passing {
    std::vector<std::shared_ptr<PassedByNote>> notes;
    std::vector<std::pair<NoteList*, NoteList*>> extended;
};

std::mutex gPassedByMutex;
// The folders passed by with their members put off, each with its notes: a large model's
// collection passes by a folder or more for every object the model declares, so the table keeps
// each folder beside its list in one block.
using FolderNotes = AErasablePointerMap<KivFolder, NoteList*>;
FolderNotes& PassedByNotes() {
    static auto* notes = new FolderNotes();
    return *notes;
}
std::unordered_map<const AExpressionHandler*, Passing>& Passings() {
    static auto* passings = new std::unordered_map<const AExpressionHandler*, Passing>();
    return *passings;
}

// The takings in that the thread's adoption batches hold back (AExpressionHandler::
// BeginAdoptionBatch), in the order of the makings: for each, the folder that made members, its
// members made (a stretch of `made`) and the live handlers that passed it by (a stretch of
// `handlers`, in the order of the folder's notes); and the folders among the members made.
struct WaitingAdoption {
    KivFolder* folder;
    std::size_t firstMade;
    std::size_t madeCount;
    std::size_t firstHandler;
    std::size_t handlerCount;
};
struct AdoptionQueue {
    int open = 0;
    bool adopting = false;
    std::vector<WaitingAdoption> waiting;
    std::vector<KivObject*> made;
    std::vector<AExpressionHandler*> handlers;
    AFlatPointerSet<KivObject> madeFolders;
    // The list of notes that the latest making's handlers came from, held while it is named here:
    // the folders of a class hold one list between them, and a making whose folder holds it lists
    // the same stretch of handlers. (Its notes' handlers change only when a handler's collection
    // ends, which takes in what waits first.)
    NoteList* latestNotes = nullptr;
};
thread_local AdoptionQueue tAdoptions;

// Set while a batch's taking in holds gPassedByMutex for all of its notes; with the Passings of
// the handlers that noted in it, the latest last (the table's entries stay where they are until a
// handler's collection ends, which no taking in does). A making's handlers take turns, so that
// the few of them are looked for among these first.
thread_local bool tPassedByHeld = false;
thread_local std::vector<std::pair<const AExpressionHandler*, Passing*>> tPassingsHeld;

Passing& PassingOf(const AExpressionHandler* handler) {
    if (!tPassedByHeld)
        return Passings()[handler];
    for (const auto& [held, passing] : tPassingsHeld)
        if (held == handler)
            return *passing;
    Passing& passing = Passings()[handler];
    tPassingsHeld.emplace_back(handler, &passing);
    return passing;
}

// The folder's list, held in `entry`, becomes `list` (null: the folder has no notes left).
void SetNotes(const KivFolder* folder, NoteList*& entry, NoteList* list) {
    if (entry == list)
        return;
    if (list != nullptr)
        Hold(list);
    Release(entry);
    if (list != nullptr)
        entry = list;
    else
        PassedByNotes().Erase(folder);
}

// Within a batch's taking in, the lists that the notes of handlers in turn made of a folder's
// list: the handlers that take in a making's members together note every folder they enter, most
// of them new folders without notes, and each such list ends as the same one. Valid while no
// handler makes a new note (which starts its lists anew); every list named is held by the
// handlers' lists of extensions meanwhile.
struct NotedInTurn {
    const NoteList* from;
    std::vector<const AExpressionHandler*> handlers;
    NoteList* to;
    // Where the handlers stand in the batch's queue when they are all the handlers of a run of
    // makings (which that stretch names while the taking in lasts); null otherwise.
    AExpressionHandler* const* stretch = nullptr;
};
thread_local std::vector<NotedInTurn> tNotedInTurn;

// Within a walk of handlers collected together, the list that the notes of the walk's handlers of
// `active`, in turn, made of a folder's list `from`: most folders passed by have no notes before
// and are passed by by the same handlers, and each such list ends as the same one. Valid while no
// handler makes a new note (which starts its lists anew); `from` and `to` are held by the
// handlers' lists of extensions meanwhile. A null walk for none.
struct NotedInWalk {
    const void* walk = nullptr;
    const NoteList* from = nullptr;
    std::uint64_t active = 0;
    NoteList* to = nullptr;
};
thread_local NotedInWalk tNotedInWalk;

// Adds `note` (a live handler's, with its passes as they stand) to the folder's notes, held in
// `entry`: the handler's latest note when it is alike, else a new one, which starts its lists
// anew. The folder's list becomes the one that extends its present list so, made for the first
// folder that holds that list. True when the handler made a new note.
bool AddPassedByNote(Passing& passing, NoteList*& entry, const PassedByNote& note) {
    bool madeNote = false;
    // One note for every folder that the collection passes by at the same count of passes.
    const PassedByNote* latest = passing.notes.empty() ? nullptr : passing.notes.back().get();
    if (latest == nullptr || latest->start != note.start || latest->target != note.target ||
        latest->full != note.full || latest->step != note.step) {
        passing.notes.push_back(std::make_shared<PassedByNote>(note));
        for (const auto& [from, to] : passing.extended) {
            Release(from);
            Release(to);
        }
        passing.extended.clear();
        tNotedInTurn.clear();
        tNotedInWalk = NotedInWalk{};
        madeNote = true;
    }
    NoteList* const from = entry;
    NoteList* to = nullptr;
    for (const auto& [extendedFrom, extendedTo] : passing.extended)
        if (extendedFrom == from)
            to = extendedTo;
    if (to == nullptr) {
        to = new NoteList;
        if (from != nullptr) {
            to->notes = from->notes;
            Hold(from);
        }
        to->notes.push_back(passing.notes.back());
        Hold(to);
        passing.extended.emplace_back(from, to);
    }
    Hold(to);
    Release(from);
    entry = to;
    return madeNote;
}

// A value the handler over (start, target] evaluates again at its passes.
bool IsReevaluatedIn(KivValue& value, EvalMoment start, EvalMoment target) {
    const EvalMoment declared = value.GetMemberSpec().GetEvalMoment();
    return IsLater(declared, start) && !IsLater(declared, target) && HasSomethingToCompute(value) &&
           !IsLater(EvalMoment::ConfigVar, value.GetEvaluationMoment());
}

// Evaluates the value `times` more times at `target`, as that many passes would have. A counter
// of a configuration folder counts them at once.
void EvaluateAgain(KivValue& value, EvalMoment target, std::uint64_t times) {
    auto* folder = KivConfigFolder::DynamicCast(value.GetOwner());
    if (folder != nullptr &&
        (&value == &folder->GetConfigCounter() || &value == &folder->GetDesignCounter() ||
         &value == &folder->GetOutputCounter())) {
        static_cast<KivIntVar&>(value).Data()[0] += static_cast<std::int32_t>(times);
        return;
    }
    const std::vector<KivValue*> one{&value};
    for (std::uint64_t i = 0; i < times; ++i) {
        KivValue::ClearEvaluated(one);
        value.Evaluate(target, true);
    }
}

// Whether CatchUpValues would look at a value of `objects`.
bool HoldsValues(const std::vector<KivObject*>& objects) {
    for (const KivObject* object : objects) {
        if (object->IsValue())
            return true;
        if (object->IsFolder() && !object->IsReferenceFlagSet() &&
            HoldsValues(static_cast<const KivFolder*>(object)->GetMembersMade()))
            return true;
    }
    return false;
}

void CatchUpValues(const std::vector<KivObject*>& objects, const std::vector<PassedByNote>& notes) {
    for (KivObject* object : objects) {
        if (object->IsValue()) {
            auto& value = static_cast<KivValue&>(*object);
            for (const PassedByNote& note : notes) {
                if (!IsReevaluatedIn(value, note.start, note.target))
                    continue;
                const std::uint64_t times = note.full + (!note.root || (*note.root)(&value) ? note.step : 0);
                if (times != 0)
                    EvaluateAgain(value, note.target, times);
            }
        } else if (object->IsFolder() && !object->IsReferenceFlagSet()) {
            CatchUpValues(static_cast<KivFolder*>(object)->GetMembersMade(), notes);
        }
    }
}

// The operation of a configuration folder that the function word `bits` (KivEvaluationFunction::
// GetBits) runs on its value's owner, when it is the shared operation of one of the folder's
// update counters; null otherwise. A shared operation's word is its address with the low bit set,
// and there is one shared operation per class and operation.
// Which count of a configuration folder the function is (1 to 3, in the order of
// AExpressionHandler::FolderCount), 0 for any other function.
std::uint8_t FolderCountOf(std::uintptr_t bits) {
    if ((bits & 1) == 0)
        return 0;
    using FolderOperation = void (KivConfigFolder::*)();
    static const std::array<std::uintptr_t, 3> counters = [] {
        const auto word = [](FolderOperation operation) {
            return reinterpret_cast<std::uintptr_t>(KivSharedOperation<KivFolder>::Of(operation)) | 1;
        };
        return std::array<std::uintptr_t, 3>{word(&KivConfigFolder::CountUpdate),
                                             word(&KivConfigFolder::CountDesignUpdate),
                                             word(&KivConfigFolder::CountOutputUpdate)};
    }();
    for (std::size_t i = 0; i < counters.size(); ++i)
        if (counters[i] == bits)
            return static_cast<std::uint8_t>(i + 1);
    return 0;
}

} // namespace

AExpressionHandler::~AExpressionHandler() {
    EndPassedBy();
}

void AExpressionHandler::EndPassedBy() {
    AdoptWaitingMembers();
    if (m_passedBy == nullptr || m_passedBy->empty())
        return;
    const std::lock_guard<std::mutex> lock(gPassedByMutex);
    auto& table = PassedByNotes();
    auto& passings = Passings();
    const auto passing = passings.find(this);
    if (passing != passings.end()) {
        // The handler's notes, each shared by the folders it passed by, now count its passes.
        for (const std::shared_ptr<PassedByNote>& note : passing->second.notes) {
            note->handler = nullptr;
            note->full = m_fullPasses - note->full;
            note->step = m_stepPasses - note->step;
            note->root = m_stepRoot;
        }
        for (const auto& [from, to] : passing->second.extended) {
            Release(from);
            Release(to);
        }
        passings.erase(passing);
        tNotedInTurn.clear();
        tNotedInWalk = NotedInWalk{};
    }
    // The folders' lists without the notes that no longer change anything, each list filtered
    // once for all the folders that hold it.
    std::unordered_map<const NoteList*, NoteList*> filtered;
    for (const KivFolder* folder : *m_passedBy) {
        // A folder gone, or that made its members, has no notes left.
        NoteList** const found = table.Find(folder);
        if (found == nullptr)
            continue;
        NoteList* list = *found;
        const auto done = filtered.find(list);
        if (done != filtered.end()) {
            SetNotes(folder, *found, done->second);
            continue;
        }
        NoteList* kept = list;
        if (std::any_of(list->notes.begin(), list->notes.end(),
                        [](const std::shared_ptr<PassedByNote>& note) { return IsSpent(*note); })) {
            kept = nullptr;
            std::vector<std::shared_ptr<PassedByNote>> notes;
            for (const std::shared_ptr<PassedByNote>& note : list->notes)
                if (!IsSpent(*note))
                    notes.push_back(note);
            if (!notes.empty())
                kept = new NoteList{std::move(notes), 0};
        }
        // The filtered list outlives the folders that let go of the original in this loop.
        Hold(list);
        filtered.emplace(list, kept);
        if (kept != nullptr)
            Hold(kept);
        SetNotes(folder, *found, kept);
    }
    for (const auto& [list, kept] : filtered) {
        Release(const_cast<NoteList*>(list));
        Release(kept);
    }
    m_passedBy.reset();
}

void AExpressionHandler::OwnPassedBy() {
    m_passedBy = m_passedBy == nullptr ? std::make_shared<std::vector<const KivFolder*>>()
                                       : std::make_shared<std::vector<const KivFolder*>>(*m_passedBy);
}

void AExpressionHandler::CatchUpPassedBy(KivFolder* folder, const std::vector<KivObject*>& made,
                                         bool keepNotes) {
    AdoptionQueue& queue = tAdoptions;
    // The notes of a folder that a waiting taking in enters are complete once it is done.
    if (!queue.waiting.empty() && (queue.open == 0 || IsBelowWaitingAdoption(folder)))
        AdoptWaitingMembers();
    // Copies of the notes (other folders may hold the same) where the members made hold values to
    // catch up; else only the live handlers among them, in order (within a batch, in its queue).
    const bool values = HoldsValues(made);
    const bool batched = queue.open > 0 && !queue.adopting;
    std::vector<PassedByNote> notes;
    std::vector<AExpressionHandler*> live;
    std::vector<AExpressionHandler*>& handlers = batched ? queue.handlers : live;
    std::size_t firstHandler = handlers.size();
    // The number of handlers of the making before that this one lists again.
    std::size_t reused = 0;
    {
        const std::lock_guard<std::mutex> lock(gPassedByMutex);
        auto& table = PassedByNotes();
        NoteList** const found = table.Find(folder);
        if (found == nullptr)
            return;
        if (values) {
            notes.reserve((*found)->notes.size());
            for (const std::shared_ptr<PassedByNote>& note : (*found)->notes)
                notes.push_back(*note);
            // The making lists its handlers after the notes are copied.
            if (batched) {
                Release(queue.latestNotes);
                queue.latestNotes = nullptr;
            }
        } else if (batched && *found == queue.latestNotes) {
            firstHandler = queue.waiting.back().firstHandler;
            reused = queue.waiting.back().handlerCount;
        } else {
            for (const std::shared_ptr<PassedByNote>& note : (*found)->notes)
                if (note->handler != nullptr)
                    handlers.push_back(note->handler);
            if (batched) {
                Hold(*found);
                Release(queue.latestNotes);
                queue.latestNotes = handlers.size() != firstHandler ? *found : nullptr;
                if (queue.latestNotes == nullptr)
                    Release(*found);
            }
        }
        if (!keepNotes)
            SetNotes(folder, *found, nullptr);
    }
    if (values) {
        for (PassedByNote& note : notes) {
            if (note.handler == nullptr)
                continue;
            // A live handler: the passes since it went by; its later passes take the values in.
            AExpressionHandler* handler = note.handler;
            note.full = handler->m_fullPasses - note.full;
            note.step = handler->m_stepPasses - note.step;
            note.root = handler->m_stepRoot;
        }
        CatchUpValues(made, notes);
        firstHandler = handlers.size();
        for (const PassedByNote& note : notes)
            if (note.handler != nullptr)
                handlers.push_back(note.handler);
    }
    if (batched) {
        // The batch's end takes the members in.
        const std::size_t handlerCount = reused != 0 ? reused : queue.handlers.size() - firstHandler;
        if (handlerCount == 0)
            return;
        queue.waiting.push_back(
            WaitingAdoption{folder, queue.made.size(), made.size(), firstHandler, handlerCount});
        queue.made.insert(queue.made.end(), made.begin(), made.end());
        for (KivObject* member : made)
            if (member->IsFolder() && !member->IsReferenceFlagSet())
                queue.madeFolders.Insert(member);
        return;
    }
    for (AExpressionHandler* handler : live)
        handler->AdoptMadeMembers(folder, made);
}

void AExpressionHandler::BeginAdoptionBatch() {
    ++tAdoptions.open;
}

void AExpressionHandler::EndAdoptionBatch() {
    if (--tAdoptions.open == 0)
        AdoptWaitingMembers();
}

bool AExpressionHandler::IsBelowWaitingAdoption(const KivFolder* folder) {
    const AdoptionQueue& queue = tAdoptions;
    if (queue.waiting.empty())
        return false;
    for (const KivObject* object = folder; object != nullptr; object = object->GetOwner())
        if (queue.madeFolders.Contains(object))
            return true;
    return false;
}

void AExpressionHandler::AdoptWaitingMembers() {
    AdoptionQueue& queue = tAdoptions;
    if (queue.waiting.empty() || queue.adopting)
        return;
    // The handlers that took members in, each once, in the order they first did, with the list of
    // visited folders each had then and whether it had entered none since.
    std::vector<AExpressionHandler*> took;
    struct Before {
        const std::vector<const KivFolder*>* visited;
        bool enteredNone;
    };
    std::vector<Before> before;
    struct Adopting {
        AdoptionQueue& queue;
        std::vector<AExpressionHandler*>& took;
        explicit Adopting(AdoptionQueue& q, std::vector<AExpressionHandler*>& t) : queue(q), took(t) {
            queue.adopting = true;
        }
        ~Adopting() {
            tPassedByHeld = false;
            tPassingsHeld.clear();
            tNotedInTurn.clear();
            for (AExpressionHandler* handler : took) {
                handler->m_adoptingInBatch = false;
                handler->m_batchLead = nullptr;
            }
            queue.waiting.clear();
            queue.made.clear();
            queue.handlers.clear();
            queue.madeFolders = AFlatPointerSet<KivObject>();
            if (queue.latestNotes != nullptr) {
                const std::lock_guard<std::mutex> lock(gPassedByMutex);
                Release(queue.latestNotes);
                queue.latestNotes = nullptr;
            }
            queue.adopting = false;
        }
        Adopting(const Adopting&) = delete;
        Adopting& operator=(const Adopting&) = delete;
    } adopting(queue, took);
    // The members made that are folders, sorted by address, made when first asked for.
    std::vector<const KivFolder*> sortedMade;
    const auto SortedMade = [&]() -> const std::vector<const KivFolder*>& {
        if (sortedMade.empty() && queue.madeFolders.Size() != 0) {
            sortedMade.reserve(queue.madeFolders.Size());
            queue.madeFolders.ForEach([&](const KivObject* member) {
                sortedMade.push_back(static_cast<const KivFolder*>(member));
            });
            std::sort(sortedMade.begin(), sortedMade.end());
        }
        return sortedMade;
    };
    // Whether a list of visited folders holds one of the members made (looked for once per list:
    // the handlers collected together share theirs). Both lists sorted, the search for each member
    // goes on from where the one before ended, in steps that double.
    std::vector<std::pair<const std::vector<const KivFolder*>*, bool>> visitedLists;
    const auto VisitedHoldWaitingMade = [&](const std::vector<const KivFolder*>* visited) {
        if (visited == nullptr || visited->empty())
            return false;
        for (const auto& [list, holds] : visitedLists)
            if (list == visited)
                return holds;
        bool holds = false;
        auto at = visited->begin();
        const auto end = visited->end();
        for (const KivFolder* folder : SortedMade()) {
            if (folder > visited->back())
                break;
            std::ptrdiff_t step = 1;
            while (step < end - at && at[step] < folder)
                step *= 2;
            at = std::lower_bound(at + step / 2, at + std::min(step, end - at), folder);
            if (at != end && *at == folder) {
                holds = true;
                break;
            }
        }
        visitedLists.emplace_back(visited, holds);
        return holds;
    };
    // The handlers that take members in, each once, in the order they first do.
    for (std::size_t w = 0; w < queue.waiting.size(); ++w) {
        const WaitingAdoption& waiting = queue.waiting[w];
        // (A making that lists the stretch of the one before adds no handler.)
        if (w > 0 && waiting.firstHandler == queue.waiting[w - 1].firstHandler)
            continue;
        for (std::size_t i = 0; i < waiting.handlerCount; ++i) {
            AExpressionHandler* handler = queue.handlers[waiting.firstHandler + i];
            if (handler->m_adoptingInBatch)
                continue;
            handler->m_adoptingInBatch = true;
            handler->m_batchIndex = static_cast<std::uint32_t>(took.size());
            handler->m_madeEnteredInBatch = 0;
            took.push_back(handler);
            before.push_back(Before{handler->m_visited.get(), handler->m_entered.Size() == 0});
        }
    }
    // Handlers that set out alike (the same visited folders and folders passed by, none entered
    // since: the handlers collected together) and take in every making's members together enter
    // the same folders: the first of them enters them for all (its lead). A handler without a
    // lead leads itself.
    std::vector<std::size_t> lead(took.size());
    std::vector<std::size_t> led(took.size(), 0);
    for (std::size_t t = 0; t < took.size(); ++t) {
        lead[t] = t;
        for (std::size_t u = 0; u < t && lead[t] == t && before[t].enteredNone; ++u)
            if (lead[u] == u && before[u].enteredNone && before[u].visited == before[t].visited &&
                took[u]->m_passedBy == took[t]->m_passedBy)
                lead[t] = u;
        ++led[lead[t]];
    }
    const auto leaveLead = [&](std::size_t first) {
        for (std::size_t t = 0; t < took.size(); ++t)
            if (lead[t] == first) {
                lead[t] = t;
                led[t] = 1;
            }
    };
    // (Bytes: every loop over the makings reads them.)
    std::vector<std::uint8_t> together(queue.waiting.size());
    // Whether a making lists the handlers of the one before it, in the same order.
    std::vector<std::uint8_t> asBefore(queue.waiting.size());
    std::vector<std::size_t> inMaking(took.size(), 0);
    // The last making each handler was seen in (plus one).
    std::vector<std::size_t> seenIn(took.size(), 0);
    for (std::size_t w = 0; w < queue.waiting.size(); ++w) {
        const WaitingAdoption& waiting = queue.waiting[w];
        const std::span<AExpressionHandler* const> handlers(queue.handlers.data() + waiting.firstHandler,
                                                            waiting.handlerCount);
        // Most makings have the handlers of the one before (the leads stand as that one left them).
        if (w > 0) {
            const WaitingAdoption& previous = queue.waiting[w - 1];
            if (previous.handlerCount == waiting.handlerCount &&
                (previous.firstHandler == waiting.firstHandler ||
                 std::equal(handlers.begin(), handlers.end(),
                            queue.handlers.begin() + previous.firstHandler))) {
                together[w] = together[w - 1];
                asBefore[w] = true;
                continue;
            }
        }
        // The handlers of a making take its members in in one walk when each is listed once (a
        // handler listed twice takes them in twice, one walk after the other) and they are few
        // enough for a mask.
        together[w] = !handlers.empty() && handlers.size() <= 64;
        for (AExpressionHandler* handler : handlers) {
            together[w] = together[w] && seenIn[handler->m_batchIndex] != w + 1;
            seenIn[handler->m_batchIndex] = w + 1;
        }
        // A making whose handlers walk one after the other, or that holds only some of the
        // handlers of a lead, leaves them to enter for themselves.
        for (AExpressionHandler* handler : handlers)
            ++inMaking[lead[handler->m_batchIndex]];
        for (AExpressionHandler* handler : handlers) {
            const std::size_t first = lead[handler->m_batchIndex];
            if (inMaking[first] != 0 && (!together[w] || inMaking[first] != led[first]))
                leaveLead(first);
            inMaking[first] = 0;
        }
    }
    for (std::size_t t = 0; t < took.size(); ++t) {
        AExpressionHandler* handler = took[t];
        handler->m_batchLead = took[lead[t]];
        if (lead[t] != t)
            continue;
        handler->m_visitedHoldsWaitingMade = VisitedHoldWaitingMade(handler->m_visited.get());
        // Room for every folder it may enter, at once.
        handler->m_entered.Reserve(handler->m_entered.Size() + queue.made.size());
    }
    {
        // Each making in turn, its handlers in the order of its notes, as one making at a time.
        const std::lock_guard<std::mutex> lock(gPassedByMutex);
        tPassedByHeld = true;
        for (std::size_t w = 0; w < queue.waiting.size();) {
            const WaitingAdoption& waiting = queue.waiting[w];
            const std::span<AExpressionHandler* const> handlers(queue.handlers.data() + waiting.firstHandler,
                                                                waiting.handlerCount);
            if (together[w]) {
                // With the makings after it that list the same handlers.
                std::size_t end = w + 1;
                while (end < queue.waiting.size() && asBefore[end])
                    ++end;
                AdoptMadeMembersTogether(handlers, w, end);
                w = end;
                continue;
            }
            const std::span<KivObject* const> made(queue.made.data() + waiting.firstMade, waiting.madeCount);
            for (AExpressionHandler* handler : handlers)
                handler->AdoptMadeMembers(waiting.folder, made);
            ++w;
        }
        tPassedByHeld = false;
    }
    // What every taking in ended with, once. A handler led by another takes what its lead entered
    // and passed by. Handlers that had the same visited folders and entered the same ones since
    // (the handlers collected together) keep the same list: it is sorted once, for the first of
    // them.
    std::vector<std::size_t> alike(took.size());
    for (std::size_t t = 0; t < took.size(); ++t) {
        alike[t] = t;
        if (!before[t].enteredNone || lead[t] != t)
            continue;
        const AFlatPointerSet<KivFolder>& entered = took[t]->m_entered;
        for (std::size_t u = 0; u < t && alike[t] == t; ++u) {
            if (alike[u] != u || lead[u] != u || !before[u].enteredNone ||
                before[u].visited != before[t].visited || took[u]->m_entered.Size() != entered.Size())
                continue;
            const AFlatPointerSet<KivFolder>& other = took[u]->m_entered;
            bool same = true;
            entered.ForEach([&](const KivFolder* folder) { same = same && other.Contains(folder); });
            if (same)
                alike[t] = u;
        }
    }
    for (std::size_t t = 0; t < took.size(); ++t) {
        AExpressionHandler* handler = took[t];
        handler->m_adoptingInBatch = false;
        handler->m_batchLead = nullptr;
        const AExpressionHandler* first = took[alike[t]];
        if (lead[t] != t) {
            // Its lead went before it.
            const AExpressionHandler* leading = took[lead[t]];
            handler->m_visited = leading->m_visited;
            handler->m_entered = leading->m_entered;
            handler->m_passedBy = leading->m_passedBy;
        } else if (first != handler && first->m_entered.Size() == 0) {
            handler->m_visited = first->m_visited;
            handler->m_entered = AFlatPointerSet<KivFolder>();
        } else if (before[t].enteredNone && handler->m_madeEnteredInBatch != 0 &&
                   handler->m_entered.Size() == handler->m_madeEnteredInBatch) {
            // It entered members made that are folders, and only these.
            handler->KeepEnteredFolders(false, SortedMade());
        } else {
            handler->KeepEnteredFolders(false);
        }
        if (handler->m_planDueInBatch) {
            handler->m_planDueInBatch = false;
            handler->BuildStepPlan();
        }
    }
}

inline std::uint64_t AExpressionHandler::TakeValueTogether(const RangeBits& walk, std::uint64_t entering,
                                                           KivValue* value) {
    // What TakeValue does for each handler entering, with the value's moments read once: the
    // handlers whose range holds its declared moment take it, and list it when it has something
    // to compute from ConfigVar on.
    const std::uint64_t taking = entering & walk.Of(value->GetMemberSpec().GetEvalMoment());
    if (taking != 0)
        ListTakenValue(walk, taking, value);
    return taking;
}

void AExpressionHandler::ListTakenValue(const RangeBits& walk, std::uint64_t taking, KivValue* value) {
    if (!HasSomethingToCompute(*value) || IsLater(EvalMoment::ConfigVar, value->GetEvaluationMoment()))
        return;
    for (std::uint64_t bits = taking; bits != 0; bits &= bits - 1)
        walk.handlers[static_cast<std::size_t>(std::countr_zero(bits))]->m_values.push_back(value);
}

void AExpressionHandler::AdoptMadeMembers(KivFolder* folder, std::span<KivObject* const> made) {
    const std::size_t first = m_values.size();
    // Entering its member folders does not make the next pass one that evaluates every value.
    // The members made before (the others of a folder that put off members in place) are taken
    // in already.
    const bool built = m_orderBuilt;
    bool tookValue = false;
    for (KivObject* member : made)
        tookValue = CollectMember(member) || tookValue;
    EndAdoption(folder, tookValue, first, built);
}

// The handlers of a run of makings that take the members in together, with what the walk asks of
// them at every folder: the bits of all of them and of those that enter the folders for themselves
// and for the handlers they lead (AExpressionHandler::LeadsInBatch).
struct AExpressionHandler::AdoptionRun {
    std::span<AExpressionHandler* const> handlers;
    RangeBits ranges;
    std::uint64_t all = 0;
    std::uint64_t leads = 0;
    // All of them in their order, the order in which they note a folder that every one enters.
    std::array<const AExpressionHandler*, 64> inTurn;
    // Set when the walk took a value of a member folder for some handler.
    mutable bool tookBelow = false;
};

void AExpressionHandler::AdoptMadeMembersTogether(std::span<AExpressionHandler* const> handlers,
                                                  std::size_t firstMaking, std::size_t endMaking) {
    // One walk for all: each handler takes in what its own AdoptMadeMembers would, in the same
    // order, and each folder gets the notes and the claim of the handlers in their order. Each
    // handler's order counts as not built while the walk enters folders for it, and ends as it
    // stood; a making that leaves a handler's lists as they were ends nothing for it.
    const AdoptionQueue& queue = tAdoptions;
    AdoptionRun run;
    run.handlers = handlers;
    run.ranges = RangeBits(handlers);
    run.all = handlers.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << handlers.size()) - 1;
    std::array<std::size_t, 64> first;
    std::array<bool, 64> built;
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        AExpressionHandler& handler = *handlers[i];
        first[i] = handler.m_values.size();
        built[i] = handler.m_orderBuilt;
        handler.m_orderBuilt = false;
        if (handler.LeadsInBatch())
            run.leads |= std::uint64_t{1} << i;
        run.inTurn[i] = &handler;
    }
    for (std::size_t w = firstMaking; w < endMaking; ++w) {
        const WaitingAdoption& waiting = queue.waiting[w];
        std::uint64_t took = 0;
        run.tookBelow = false;
        for (std::size_t m = 0; m < waiting.madeCount; ++m) {
            KivObject* member = queue.made[waiting.firstMade + m];
            if (member->IsValue()) {
                took |= TakeValueTogether(run.ranges, run.all, static_cast<KivValue*>(member));
                continue;
            }
            // A member made that is a folder itself is one of the batch's madeFolders.
            const bool made = !member->IsReferenceFlagSet() && member->IsFolder();
            if (member->IsReferenceFlagSet())
                member = member->GetLinkedTarget();
            if (member != nullptr && member->IsKindOfFolder())
                AdoptFolderTogether(run, run.all, static_cast<KivFolder*>(member), made);
        }
        // (Only a value taken grows a handler's list.)
        if (took == 0 && !run.tookBelow)
            continue;
        for (std::size_t i = 0; i < handlers.size(); ++i) {
            AExpressionHandler& handler = *handlers[i];
            if ((took >> i & 1u) == 0 && handler.m_values.size() == first[i])
                continue;
            handler.EndAdoption(waiting.folder, (took >> i & 1u) != 0, first[i], built[i]);
            first[i] = handler.m_values.size();
            handler.m_orderBuilt = false;
        }
    }
    // What EndAdoption leaves of a making that took nothing in.
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        handlers[i]->m_orderBuilt = built[i];
        if (built[i])
            handlers[i]->m_planDueInBatch = true;
    }
}

void AExpressionHandler::EndAdoption(KivFolder* folder, bool tookValue, std::size_t first, bool built) {
    if (tookValue)
        AddHookFolder(folder);
    if (!m_adoptingInBatch)
        KeepEnteredFolders(false);
    m_orderBuilt = built;
    if (!built)
        return;
    // The evaluation order stands: the new values have no dependency among the values before them
    // (nothing named them) and go behind them. (The order of a full pass is made afresh by it.)
    for (std::size_t i = first; i < m_values.size(); ++i) {
        KivValue* value = m_values[i];
        if (!m_stepRoot || (*m_stepRoot)(value))
            m_stepOrder.push_back(value);
    }
    if (m_adoptingInBatch)
        m_planDueInBatch = true;
    else
        BuildStepPlan();
}

void AExpressionHandler::ForgetPassedBy(const KivFolder* folder) {
    AdoptWaitingMembers();
    const std::lock_guard<std::mutex> lock(gPassedByMutex);
    auto& table = PassedByNotes();
    if (table.Empty())
        return;
    if (NoteList** const found = table.Find(folder))
        SetNotes(folder, *found, nullptr);
}

AExpressionHandler::AExpressionHandler(EvalMoment target, KivFolder* folder,
                                       const AExpressionHandler* previous)
    : m_folder(folder), m_target(target),
      m_start(previous != nullptr ? previous->GetTargetMoment() : Previous(target)) {}

AExpressionHandler::AExpressionHandler(EvalMoment first, EvalMoment target, KivFolder* folder)
    : m_folder(folder), m_target(target), m_start(Previous(first)) {}

void AExpressionHandler::Clear() {
    EndPassedBy();
    m_values.clear();
    m_hookFolders.clear();
    m_liveAfterHooks = 0;
    m_droppedHooks = false;
    m_passableVersion = 0;
    ForgetVisitedFolders();
    m_order.clear();
    m_stepOrder.clear();
    m_stepPlan.clear();
    m_orderBuilt = false;
}

void AExpressionHandler::Collect() {
    // Each Collect visits every folder once; the visits of one handler never hinder another.
    EndPassedBy();
    ForgetVisitedFolders();
    if (m_folder != nullptr)
        CollectFolder(m_folder);
    KeepEnteredFolders(true);
    FitCollectedLists();
}

void AExpressionHandler::FitCollectedLists() {
    // The lists stay as long as the collection: they take no more room than they need.
    m_values.shrink_to_fit();
    m_hookFolders.shrink_to_fit();
    if (m_passedBy != nullptr && m_passedBy.use_count() == 1)
        m_passedBy->shrink_to_fit();
}

void AExpressionHandler::CollectAlso(KivFolder* folder) {
    AdoptWaitingMembers();
    if (folder != nullptr)
        CollectFolder(folder);
    KeepEnteredFolders(false);
}

bool AExpressionHandler::EnterFolder(const KivFolder* folder, bool made) {
    // A folder outside the addresses of the visited ones (those made since often lie beyond them)
    // is not among them, nor is a member made that a batch's taking in enters, where none is.
    const bool noneMadeVisited = m_adoptingInBatch && !m_visitedHoldsWaitingMade;
    if (made && noneMadeVisited)
        return m_entered.Insert(folder);
    if (m_visited != nullptr && !m_visited->empty() && folder >= m_visited->front() &&
        folder <= m_visited->back() && !(noneMadeVisited && tAdoptions.madeFolders.Contains(folder)) &&
        std::binary_search(m_visited->begin(), m_visited->end(), folder))
        return false;
    return m_entered.Insert(folder);
}

void AExpressionHandler::KeepEnteredFolders(bool always, std::span<const KivFolder* const> sorted) {
    const std::size_t visited = m_visited != nullptr ? m_visited->size() : 0;
    if (m_entered.Size() == 0 || (!always && m_entered.Size() * 8 < visited))
        return;
    std::vector<const KivFolder*> entered;
    if (sorted.size() == m_entered.Size()) {
        entered.assign(sorted.begin(), sorted.end());
    } else if (!sorted.empty()) {
        entered.reserve(m_entered.Size());
        for (const KivFolder* folder : sorted)
            if (m_entered.Contains(folder))
                entered.push_back(folder);
    } else {
        entered.reserve(m_entered.Size());
        m_entered.ForEach([&entered](const KivFolder* folder) { entered.push_back(folder); });
        std::sort(entered.begin(), entered.end());
    }
    m_entered = AFlatPointerSet<KivFolder>();
    if (visited == 0) {
        m_visited = std::make_shared<const std::vector<const KivFolder*>>(std::move(entered));
        return;
    }
    // A list shared with the handlers collected together stays as it is for them.
    std::vector<const KivFolder*> merged(visited + entered.size());
    std::merge(m_visited->begin(), m_visited->end(), entered.begin(), entered.end(), merged.begin());
    m_visited = std::make_shared<const std::vector<const KivFolder*>>(std::move(merged));
}

void AExpressionHandler::ForgetVisitedFolders() {
    m_visited.reset();
    m_entered = AFlatPointerSet<KivFolder>();
}

void AExpressionHandler::CollectTogether(std::initializer_list<AExpressionHandler*> list) {
    CollectTogether(std::vector<AExpressionHandler*>(list));
}

void AExpressionHandler::CollectTogether(const std::vector<AExpressionHandler*>& handlers) {
    // Each handler walks alone where the handlers do not share a folder or are too many for a mask.
    const bool shared =
        !handlers.empty() && handlers.size() <= 64 &&
        std::all_of(handlers.begin(), handlers.end(), [&handlers](const AExpressionHandler* h) {
            return h->m_folder == handlers.front()->m_folder;
        });
    if (!shared) {
        for (AExpressionHandler* handler : handlers)
            handler->Collect();
        return;
    }
    for (AExpressionHandler* handler : handlers) {
        handler->EndPassedBy();
        handler->ForgetVisitedFolders();
    }
    if (KivFolder* folder = handlers.front()->m_folder) {
        const std::uint64_t all =
            handlers.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << handlers.size()) - 1;
        // Every handler enters the folder itself, with nothing entered before: no order is built
        // once the walk has begun.
        for (AExpressionHandler* handler : handlers)
            handler->m_orderBuilt = false;
        // Where the handlers' notes are kept is looked up once for the walk (no collection of
        // theirs ends while it runs), and forgotten after it with the lists their notes made.
        struct KeptPassings {
            KeptPassings() { tNotedInWalk = NotedInWalk{}; }
            ~KeptPassings() {
                tNotedInWalk = NotedInWalk{};
                if (!tPassedByHeld)
                    tPassingsHeld.clear();
            }
            KeptPassings(const KeptPassings&) = delete;
            KeptPassings& operator=(const KeptPassings&) = delete;
        } keptPassings;
        CollectFolderTogether(RangeBits(handlers), all, folder);
    }
    // The first handler noted the folders entered for all of them, and they share its list; so
    // do the lists of the folders passed by, which are the same for all.
    AExpressionHandler* const first = handlers.front();
    first->KeepEnteredFolders(true);
    first->FitCollectedLists();
    for (AExpressionHandler* handler : handlers) {
        if (handler == first)
            continue;
        handler->m_visited = first->m_visited;
        if (handler->m_passedBy != nullptr && first->m_passedBy != nullptr &&
            *handler->m_passedBy == *first->m_passedBy)
            handler->m_passedBy = first->m_passedBy;
        handler->FitCollectedLists();
    }
}

AExpressionHandler::RangeBits::RangeBits(std::span<AExpressionHandler* const> list) : handlers(list) {
    for (std::size_t m = 0; m < ofMoment.size(); ++m) {
        const auto declared = static_cast<EvalMoment>(
            static_cast<std::int32_t>(EvalMoment::NotDefinedDemand) + static_cast<int>(m));
        for (std::size_t i = 0; i < handlers.size(); ++i)
            if (IsLater(declared, handlers[i]->m_start) && !IsLater(declared, handlers[i]->m_target))
                ofMoment[m] |= std::uint64_t{1} << i;
    }
}

std::uint64_t AExpressionHandler::RangeBits::OfAnyMoment(EvalMoment declared) const {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < handlers.size(); ++i)
        if (IsLater(declared, handlers[i]->m_start) && !IsLater(declared, handlers[i]->m_target))
            bits |= std::uint64_t{1} << i;
    return bits;
}

void AExpressionHandler::CollectFolderTogether(const RangeBits& walk, std::uint64_t active,
                                               KivFolder* folder) {
    // The handlers set out with nothing entered and enter the same folders: the first one's
    // entries stand for all. They enter in their order, as their walks one after the other would.
    if (!walk.handlers.front()->EnterFolder(folder))
        return;
    CollectMembersTogether(walk, NoteEnteredInWalk(walk, active, folder), folder, nullptr);
}

std::uint64_t AExpressionHandler::NoteEnteredInWalk(const RangeBits& walk, std::uint64_t active,
                                                    KivFolder* folder) {
    if (active == 0)
        return 0;
    // Each handler's NoteEntered claims the folder: the last one's claim stands.
    const std::span<AExpressionHandler* const> handlers = walk.handlers;
    folder->SetClaimingHandler(handlers[static_cast<std::size_t>(63 - std::countl_zero(active))]);
    const bool putOff = folder->HasMembersPutOff();
    if (!putOff && !folder->HasMemberPutOffInPlace())
        return active;
    // The notes of all of them under one holding of the lock (which a batch's taking in holds for
    // all of its notes), each added to the folder's list in their order.
    std::unique_lock<std::mutex> lock(gPassedByMutex, std::defer_lock);
    if (!tPassedByHeld)
        lock.lock();
    struct Held {
        bool before = tPassedByHeld;
        Held() { tPassedByHeld = true; }
        ~Held() { tPassedByHeld = before; }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    } held;
    NoteList*& entry = PassedByNotes().Emplace(folder);
    NoteList* const from = entry;
    NotedInWalk& noted = tNotedInWalk;
    if (noted.walk == &walk && noted.from == from && noted.active == active) {
        // The lists each note would pass through are there: the folder holds the last one.
        Hold(noted.to);
        Release(from);
        entry = noted.to;
    } else {
        bool madeNote = false;
        for (std::uint64_t bits = active; bits != 0; bits &= bits - 1) {
            AExpressionHandler& handler = *handlers[static_cast<std::size_t>(std::countr_zero(bits))];
            madeNote = AddPassedByNote(PassingOf(&handler), entry,
                                       PassedByNote{&handler, handler.m_start, handler.m_target,
                                                    handler.m_fullPasses, handler.m_stepPasses, nullptr}) ||
                       madeNote;
        }
        noted = madeNote ? NotedInWalk{} : NotedInWalk{&walk, from, active, entry};
    }
    for (std::uint64_t bits = active; bits != 0; bits &= bits - 1)
        handlers[static_cast<std::size_t>(std::countr_zero(bits))]->NotePassedBy(folder);
    return putOff ? 0 : active;
}

void AExpressionHandler::CollectMembersTogether(const RangeBits& walk, std::uint64_t entering,
                                                KivFolder* folder, const AdoptionRun* run) {
    if (entering == 0)
        return;
    std::uint64_t took = 0;
    const KivMemberList& members = folder->GetMembersMade();
    for (std::size_t m = 0; m < members.size(); ++m) {
        KivObject* member = members[m];
        if (member->IsValue()) {
            took |= TakeValueTogether(walk, entering, static_cast<KivValue*>(member));
            continue;
        }
        if (member->IsReferenceFlagSet())
            member = member->GetLinkedTarget();
        if (member == nullptr || !member->IsKindOfFolder())
            continue;
        if (run != nullptr)
            AdoptFolderTogether(*run, entering, static_cast<KivFolder*>(member), false);
        else
            CollectFolderTogether(walk, entering, static_cast<KivFolder*>(member));
    }
    if (run != nullptr && took != 0)
        run->tookBelow = true;
    for (std::uint64_t bits = entering & took; bits != 0; bits &= bits - 1)
        walk.handlers[static_cast<std::size_t>(std::countr_zero(bits))]->AddHookFolder(folder);
}

void AExpressionHandler::AdoptFolderTogether(const AdoptionRun& run, std::uint64_t active, KivFolder* folder,
                                             bool made) {
    // Each handler that leads enters the folder by its own lists (they need not hold the same
    // folders); the handlers it leads, active with it, enter as it did.
    const std::span<AExpressionHandler* const> handlers = run.handlers;
    std::uint64_t leadsEntered = 0;
    for (std::uint64_t bits = active & run.leads; bits != 0; bits &= bits - 1) {
        AExpressionHandler& handler = *handlers[static_cast<std::size_t>(std::countr_zero(bits))];
        handler.m_enteredInBatch = handler.EnterFolder(folder, made);
        if (handler.m_enteredInBatch) {
            leadsEntered |= bits & -bits;
            handler.m_madeEnteredInBatch += made ? 1 : 0;
        }
    }
    std::uint64_t entering = 0;
    if (active == run.all && leadsEntered == run.leads) {
        // Every lead entered, and the handlers of a lead take the members in with it.
        entering = active;
    } else {
        for (std::size_t i = 0; i < handlers.size(); ++i)
            if ((active >> i & 1u) != 0 &&
                (handlers[i]->LeadsInBatch() ? handlers[i] : handlers[i]->m_batchLead)->m_enteredInBatch)
                entering |= std::uint64_t{1} << i;
    }
    if (entering != 0)
        CollectMembersTogether(run.ranges, NoteEnteredTogether(run, entering, folder), folder, &run);
}

std::uint64_t AExpressionHandler::NoteEnteredTogether(const AdoptionRun& run, std::uint64_t entering,
                                                      KivFolder* folder) {
    // NoteEntered for each handler entering, in their order: the last one claims the folder.
    const std::span<AExpressionHandler* const> handlers = run.handlers;
    std::array<const AExpressionHandler*, 64> some;
    const std::array<const AExpressionHandler*, 64>* inTurn = &run.inTurn;
    std::size_t count = handlers.size();
    if (entering != run.all) {
        count = 0;
        for (std::uint64_t bits = entering; bits != 0; bits &= bits - 1)
            some[count++] = handlers[static_cast<std::size_t>(std::countr_zero(bits))];
        inTurn = &some;
    }
    folder->SetClaimingHandler(const_cast<AExpressionHandler*>((*inTurn)[count - 1]));
    if (!folder->HasMembersPutOff() && !folder->HasMemberPutOffInPlace())
        return entering;
    std::unique_lock<std::mutex> lock(gPassedByMutex, std::defer_lock);
    if (!tPassedByHeld)
        lock.lock();
    NoteList*& entry = PassedByNotes().Emplace(folder);
    NoteList* const from = entry;
    const std::span<const AExpressionHandler* const> noting(inTurn->data(), count);
    AExpressionHandler* const* const stretch = entering == run.all ? handlers.data() : nullptr;
    const auto alike = std::find_if(tNotedInTurn.begin(), tNotedInTurn.end(), [&](const NotedInTurn& noted) {
        return noted.from == from &&
               ((stretch != nullptr && noted.stretch == stretch && noted.handlers.size() == count) ||
                std::equal(noting.begin(), noting.end(), noted.handlers.begin(), noted.handlers.end()));
    });
    if (alike != tNotedInTurn.end()) {
        // The lists each note would pass through are there: the folder holds the last one.
        Hold(alike->to);
        Release(from);
        entry = alike->to;
    } else {
        bool madeNote = false;
        for (std::size_t i = 0; i < handlers.size(); ++i) {
            if ((entering >> i & 1u) == 0)
                continue;
            const AExpressionHandler& handler = *handlers[i];
            madeNote = AddPassedByNote(PassingOf(&handler), entry,
                                       PassedByNote{handlers[i], handler.m_start, handler.m_target,
                                                    handler.m_fullPasses, handler.m_stepPasses, nullptr}) ||
                       madeNote;
        }
        // (A few kept: a batch's makings are mostly alike.)
        if (!madeNote && tNotedInTurn.size() < 8)
            tNotedInTurn.push_back(NotedInTurn{from, {noting.begin(), noting.end()}, entry, stretch});
    }
    for (std::uint64_t bits = entering & run.leads; bits != 0; bits &= bits - 1)
        handlers[static_cast<std::size_t>(std::countr_zero(bits))]->NotePassedBy(folder);
    return folder->HasMembersPutOff() ? 0 : entering;
}

void AExpressionHandler::CollectFolder(KivFolder* folder) {
    if (EnterFolder(folder) && NoteEntered(folder) && CollectMembers(folder))
        AddHookFolder(folder);
}

bool AExpressionHandler::NoteEntered(KivFolder* folder) {
    m_orderBuilt = false;
    folder->SetClaimingHandler(this);
    // Members put off have nothing to compute and no model names them: the folder is passed by
    // as it stands (its members, when made, take the moments that went by it, and the passes
    // since, from the note made here).
    // A member put off in place is passed by in the same way; the folder's other members are
    // collected.
    if (folder->HasMembersPutOff() || folder->HasMemberPutOffInPlace()) {
        // A batch's taking in holds the lock for all of its notes.
        std::unique_lock<std::mutex> lock(gPassedByMutex, std::defer_lock);
        if (!tPassedByHeld)
            lock.lock();
        AddPassedByNote(PassingOf(this), PassedByNotes().Emplace(folder),
                        PassedByNote{this, m_start, m_target, m_fullPasses, m_stepPasses, nullptr});
        NotePassedBy(folder);
        if (folder->HasMembersPutOff())
            return false;
    }
    return true;
}

void AExpressionHandler::AddHookFolder(KivFolder* folder) {
    static_assert(sizeof(void*) != 8 || sizeof(HookFolder) == 16, "a large model holds many: it stays small");
    m_hookFolders.push_back(HookFolder{folder});
    ++m_liveAfterHooks;
    m_passableVersion = 0;
}

bool AExpressionHandler::TakeValue(KivValue* value) {
    const EvalMoment declared = value->GetMemberSpec().GetEvalMoment();
    if (!IsLater(declared, m_start) || IsLater(declared, m_target))
        return false;
    // A value with nothing to compute, or computed before ConfigVar, is not evaluated again; its
    // folder's hooks run all the same.
    if (HasSomethingToCompute(*value) && !IsLater(EvalMoment::ConfigVar, value->GetEvaluationMoment()))
        m_values.push_back(value);
    return true;
}

bool AExpressionHandler::CollectMembers(KivFolder* folder) {
    bool tookValue = false;
    // The members made: those put off in place were noted as passed by (CollectFolder). Each as
    // CollectMember takes it, the values (most members) without a call of their own.
    const KivMemberList& members = folder->GetMembersMade();
    for (std::size_t i = 0; i < members.size(); ++i) {
        KivObject* member = members[i];
        if (member->IsValue()) {
            tookValue = TakeValue(static_cast<KivValue*>(member)) || tookValue;
            continue;
        }
        if (member->IsReferenceFlagSet())
            member = member->GetLinkedTarget();
        if (member != nullptr && member->IsKindOfFolder())
            CollectFolder(static_cast<KivFolder*>(member));
    }
    return tookValue;
}

bool AExpressionHandler::CollectMember(KivObject* member) {
    if (member->IsValue())
        return TakeValue(static_cast<KivValue*>(member));
    if (member->IsReferenceFlagSet())
        member = member->GetLinkedTarget();
    if (member != nullptr && member->IsKindOfFolder())
        CollectFolder(static_cast<KivFolder*>(member));
    return false;
}

std::vector<KivFolder*> AExpressionHandler::GetHookFolders() const {
    AdoptWaitingMembers();
    std::vector<KivFolder*> folders;
    for (const HookFolder& entry : m_hookFolders)
        if (!entry.dropped)
            folders.push_back(entry.folder);
    return folders;
}

std::vector<KivFolder*> AExpressionHandler::GetPassableHookFolders() const {
    AdoptWaitingMembers();
    std::vector<KivFolder*> folders;
    for (const HookFolder& entry : m_hookFolders)
        if (!entry.dropped && entry.passable)
            folders.push_back(entry.folder);
    return folders;
}

void AExpressionHandler::MarkPassableHooks(std::uint64_t version,
                                           const std::function<bool(KivFolder&)>& passable) {
    AdoptWaitingMembers();
    for (HookFolder& entry : m_hookFolders)
        entry.passable = !entry.dropped && passable(*entry.folder);
    m_passableVersion = version;
    IndexUnmarkedHooks();
}

void AExpressionHandler::IndexUnmarkedHooks() {
    m_unmarkedHooks.clear();
    for (std::size_t i = 0; i < m_hookFolders.size(); ++i)
        if (!m_hookFolders[i].passable)
            m_unmarkedHooks.push_back(static_cast<std::uint32_t>(i));
}

void AExpressionHandler::RunHooks(EvalMoment moment, bool before, const std::function<bool()>& passMarked) {
    // The folders of a large model lie far apart in memory and most before-values hooks do little:
    // that walk asks early for the first line of the folder kAhead entries on (where its class
    // table is found for the call), so that the waits for the folders overlap with the calls
    // before. The after-values walk calls few folders and asks for none.
    constexpr std::size_t kAhead = 8;
    std::size_t start = 0;
    if (before && moment == m_target && m_passableVersion != 0 && passMarked && passMarked()) {
        // Passing the marked folders by, the walk reads neither them nor their entries; only a
        // hook it calls can end that, and the walk then goes on over every folder after that one.
        const std::size_t count = m_unmarkedHooks.size();
        std::size_t k = 0;
        for (; k < count; ++k) {
            if (k + kAhead < count)
                __builtin_prefetch(m_hookFolders[m_unmarkedHooks[k + kAhead]].folder);
            const std::size_t i = m_unmarkedHooks[k];
            if (m_hookFolders[i].dropped)
                continue;
            RunHook(m_hookFolders[i], moment, before);
            if (!passMarked()) {
                start = i + 1;
                break;
            }
        }
        if (k == count)
            return;
    }
    // Once every folder's after-values hook has stayed silent (or its folder left), the after-values
    // walk has nothing to call: it reads no entry until a folder joins the list.
    if (!before && m_liveAfterHooks == 0)
        return;
    HookFolder* const entries = m_hookFolders.data();
    const std::size_t n = m_hookFolders.size();
    std::size_t live = 0;
    for (std::size_t i = start; i < n; ++i) {
        if (before && i + kAhead < n)
            __builtin_prefetch(entries[i + kAhead].folder);
        HookFolder& entry = entries[i];
        if (entry.dropped || (!before && entry.afterDropped))
            continue;
        RunHook(entry, moment, before);
        live += !entry.dropped && !entry.afterDropped ? 1 : 0;
    }
    // The folders that joined during the walk were not asked: they count as live.
    if (!before)
        m_liveAfterHooks = live + (m_hookFolders.size() - n);
}

void AExpressionHandler::RunHook(HookFolder& entry, EvalMoment moment, bool before) {
    const bool yes = before ? entry.folder->MomentHook(moment) : entry.folder->ReevaluationHook(moment);
    bool& answered = before ? entry.beforeAnswered : entry.afterAnswered;
    if (yes)
        answered = true;
    else if (moment == m_target && !answered) {
        (before ? entry.dropped : entry.afterDropped) = true;
        m_droppedHooks = m_droppedHooks || before;
    }
}

void AExpressionHandler::BuildEvaluationOrder() {
    // The sets of a walk over a large model's values: flat blocks of addresses, found by the
    // addresses alone (the order below follows the values' lists, never the sets').
    AFlatPointerSet<KivValue> collected(m_values.size());
    for (const KivValue* value : m_values)
        collected.Insert(value);
    AFlatPointerSet<KivValue> entered(m_values.size());
    std::vector<std::pair<KivValue*, std::size_t>> path;
    m_order.clear();
    m_order.reserve(m_values.size());
    for (KivValue* root : m_values) {
        if (!entered.Insert(root))
            continue;
        path.emplace_back(root, 0);
        while (!path.empty()) {
            KivValue* value = path.back().first;
            const std::size_t i = path.back().second++;
            const KivDependencyList& dependencies = value->GetDependencies();
            if (i < dependencies.size()) {
                KivValue* dependency = KivValue::DynamicCast(dependencies[i]);
                if (dependency != nullptr && entered.Insert(dependency))
                    path.emplace_back(dependency, 0);
                continue;
            }
            path.pop_back();
            if (collected.Contains(value))
                m_order.push_back(value);
        }
    }
    // A value with nothing of its own to compute, due at the target moment, whose dependencies
    // are all values of the handler: once marked evaluated, evaluating it again does nothing, and
    // what it follows is evaluated before any value that reads it.
    const auto followsOnly = [&](KivValue* value) {
        if (value->GetDefiningExpression() != nullptr || value->HasEvaluationFunction() ||
            IsLater(value->GetEvaluationMoment(), m_target))
            return false;
        for (KivObject* object : value->GetDependencies()) {
            const KivValue* dependency = KivValue::DynamicCast(object);
            if (dependency != nullptr && !collected.Contains(dependency))
                return false;
        }
        return true;
    };
    // With step roots, a step needs the roots and what they depend on among the collected values.
    AFlatPointerSet<KivValue> needed;
    if (m_stepRoot) {
        std::vector<const KivValue*> stack;
        for (const KivValue* value : m_order)
            if ((*m_stepRoot)(value) && needed.Insert(value))
                stack.push_back(value);
        while (!stack.empty()) {
            const KivValue* value = stack.back();
            stack.pop_back();
            for (KivObject* object : value->GetDependencies()) {
                const KivValue* dependency = KivValue::DynamicCast(object);
                if (dependency != nullptr && needed.Insert(dependency))
                    stack.push_back(dependency);
            }
        }
    }
    m_stepOrder.clear();
    for (KivValue* value : m_order)
        if (!followsOnly(value) && (!m_stepRoot || needed.Contains(value)))
            m_stepOrder.push_back(value);
    m_stepOrder.shrink_to_fit();
    BuildStepPlan();
}

void AExpressionHandler::BuildStepPlan() {
    m_planSetStamp = KivValue::GetSetStamp();
    m_planDefinitionStamp = KivValue::GetDefinitionStamp();
    // A value without an expression (computed by its function, or following its dependencies),
    // whose class and whose dependencies' classes evaluate as every value does, may take the
    // step's shortcut (KivValue::EvaluateStepShortcut).
    const auto plainFunction = [](const KivValue* value) {
        if (value->GetDefiningExpression() != nullptr || !value->IsDoneOnceEvaluated())
            return false;
        for (const KivObject* object : value->GetDependencies()) {
            if (object == nullptr)
                continue;
            const KivValue* dependency = KivValue::DynamicCast(object);
            if (dependency == nullptr || !dependency->IsDoneOnceEvaluated())
                return false;
        }
        return true;
    };
    static_assert(sizeof(StepEntry) <= 40, "a step reads the plan entry by entry: it stays small");
    // The steps reset the marks of these values without counting a mark reset. A plan made counts
    // a mark change: no handler takes a value of this step order for a standing dependency any
    // longer, nor a pass under way the entries of this plan.
    for (KivValue* value : m_stepOrder)
        value->m_resetBySteps = true;
    KivValue::CountMarkChange();
    m_stepPlan.clear();
    m_stepPlan.reserve(m_stepOrder.size());
    m_planOtherResets = false;
    m_planStanding = false;
    m_standingStamp = kNoStanding;
    for (KivValue* value : m_stepOrder) {
        StepEntry entry{};
        entry.value = value;
        entry.shortcut = plainFunction(value);
        entry.owner = value->GetOwner();
        entry.function = value->m_computation.GetFunctionBits();
        // Another folder's operation runs from the plan on that folder, as a shared operation
        // runs on the owner: the step reads neither the callback nor the value's owner. (A count of
        // a configuration folder stays with its callback: the step calls those on the owner.)
        if (const auto* bound = dynamic_cast<const KivBoundFolderOperation*>(
                KivEvaluationFunction::OwnedCallback(entry.function))) {
            const std::uintptr_t shared = KivEvaluationFunction::SharedBits(bound->GetOperation());
            if (FolderCountOf(shared) == kNoFolderCount) {
                entry.owner = bound->GetFolder();
                entry.function = shared;
            }
        }
        entry.folderCount = FolderCountOf(entry.function) & 3u;
        entry.outputCounter = entry.folderCount == kCountOutputUpdate &&
                              &static_cast<KivConfigFolder*>(entry.owner)->GetOutputCounter() == value;
        if (entry.outputCounter) {
            if (const KivConfigFolder::OutputUpdateFunction direct =
                    static_cast<const KivConfigFolder*>(entry.owner)->GetOutputUpdateFunction()) {
                entry.function = reinterpret_cast<std::uintptr_t>(direct);
                entry.directOutputUpdate = true;
            }
        }
        const KivDependencyList& dependencies = value->Dependencies();
        entry.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
        // A value whose dependencies are not all values takes Evaluate, which the shortcut sees
        // at every step; its list is then never read as values here.
        if (entry.dependencyCount == 1 && !value->m_mixedDependencies) {
            entry.dependency = static_cast<KivValue*>(dependencies[0]);
            entry.dependencyStands = entry.dependency != nullptr && !entry.dependency->m_resetBySteps;
        } else if (entry.dependencyCount > 1) {
            entry.dependencies = dependencies.data();
        }
        entry.wasSet = value->WasSet();
        entry.plainReset = !KivFolder::TakesMomentPasses(*value);
        entry.ready = entry.shortcut && !entry.wasSet && !value->m_mixedDependencies &&
                      value->m_computedMoment != EvalMoment::NotDefined &&
                      !IsLater(value->m_computedMoment, m_target);
        m_planOtherResets = m_planOtherResets || !entry.plainReset;
        m_planStanding = m_planStanding || entry.dependencyStands;
        m_stepPlan.push_back(entry);
    }
}

inline std::uint64_t AExpressionHandler::StandingStampForPass() const {
    return tPassesUnderWay == 1 && !KivValue::IsAnyValueEvaluating() ? m_standingStamp : kNoStanding;
}

void AExpressionHandler::NoteStandingDependencies() {
    if (tPassesUnderWay != 1 || KivValue::IsAnyValueEvaluating() || !PlanHolds())
        return;
    const std::uint64_t stamp = KivValue::GetMarkResetStamp();
    // A dependency that entered a step order since the plan was made is reset by steps.
    for (StepEntry& entry : m_stepPlan)
        if (entry.dependencyStands && (entry.dependency->m_resetBySteps ||
                                       entry.dependency->m_evaluated == 0 || entry.dependency->m_evaluating))
            entry.dependencyStands = false;
    m_standingStamp = stamp;
}

void AExpressionHandler::SetStepRoots(std::function<bool(const KivValue*)> isRoot) {
    AdoptWaitingMembers();
    m_stepRoot =
        isRoot ? std::make_shared<const std::function<bool(const KivValue*)>>(std::move(isRoot)) : nullptr;
    m_orderBuilt = false;
}

[[gnu::always_inline]] inline void AExpressionHandler::RunPlanFunction(const StepEntry& entry,
                                                                       OutputCountInStep& note) {
    KivValue* value = entry.value;
    value->m_evaluating = true;
    try {
        // (An output counter's function is a count of its folder.)
        if (entry.folderCount == kNoFolderCount) {
            KivEvaluationFunction::Invoke(entry.function, entry.owner);
        } else if (entry.directOutputUpdate) {
            // The count that the output update reaches adds to this value (OutputCountInStep). An
            // update counted from a plan within it ends the note: the count then reads the folder.
            auto* folder = static_cast<KivConfigFolder*>(entry.owner);
            note.folder = folder;
            note.counter = static_cast<KivIntVar*>(value);
            reinterpret_cast<KivConfigFolder::OutputUpdateFunction>(entry.function)(*folder);
            note.folder = nullptr;
        } else if (entry.outputCounter) {
            // As above, through the folder's class.
            auto* folder = static_cast<KivConfigFolder*>(entry.owner);
            note.folder = folder;
            note.counter = static_cast<KivIntVar*>(value);
            folder->CountOutputUpdate();
            note.folder = nullptr;
        } else {
            auto* folder = static_cast<KivConfigFolder*>(entry.owner);
            if (entry.folderCount == kCountUpdate)
                folder->CountUpdate();
            else if (entry.folderCount == kCountDesignUpdate)
                folder->CountDesignUpdate();
            else
                folder->CountOutputUpdate();
        }
    } catch (...) {
        note.folder = nullptr;
        value->m_evaluating = false;
        value->SetEvaluating(true);
        KivValue::CountMarkChange();
        throw;
    }
    value->m_evaluating = false;
    value->m_evaluated = 1;
}

inline bool AExpressionHandler::DependenciesReady(const StepEntry& entry) {
    if (entry.dependencyCount == 1) {
        const KivValue* dependency = entry.dependency;
        return dependency == nullptr || (dependency->m_evaluated != 0 && !dependency->m_evaluating);
    }
    for (std::uint32_t i = 0; i < entry.dependencyCount; ++i) {
        const auto* dependency = static_cast<const KivValue*>(entry.dependencies[i]);
        if (dependency != nullptr && (dependency->m_evaluated == 0 || dependency->m_evaluating))
            return false;
    }
    return true;
}

inline bool AExpressionHandler::EvaluateByPlan(const StepEntry& entry, EvalMoment moment, bool setMarksHold,
                                               OutputCountInStep& note) {
    // KivValue::EvaluateStepShortcut, with what the plan holds taken from the plan.
    KivValue* value = entry.value;
    if (value->m_evaluating)
        return false;
    if (entry.ready && setMarksHold) {
        // Evaluate would return at once.
        if (value->m_evaluated != 0)
            return true;
    } else {
        if (value->m_mixedDependencies)
            return false;
        // Evaluate would return at once.
        if (value->m_evaluated != 0 || (setMarksHold ? entry.wasSet : value->WasSet()))
            return true;
        if (value->m_computedMoment == EvalMoment::NotDefined || IsLater(value->m_computedMoment, moment))
            return false;
    }
    if (!DependenciesReady(entry))
        return false;
    // KivValue::RunStepFunction.
    if (entry.function == 0)
        value->m_evaluated = 1;
    else
        RunPlanFunction(entry, note);
    return true;
}

void AExpressionHandler::EvaluateValue(KivValue& value) const {
    try {
        value.Evaluate(m_target, true);
    } catch (const AUsrIO::AStdUsrMsg&) {
        LogErrorInExpression(value);
        throw;
    }
}

inline bool AExpressionHandler::PlanHolds() const {
    return ((m_planDefinitionStamp ^ KivValue::GetDefinitionStamp()) |
            (m_planSetStamp ^ KivValue::GetSetStamp())) == 0;
}

void AExpressionHandler::EvaluateStepValues(const std::vector<KivValue*>& order, OutputCountInStep& note) {
    const EvalMoment target = m_target;
    const std::size_t n = order.size();
    // The plan and whether what it says holds, read before the first value and again after every
    // value that ran something: only that can grow the plan (members made during the pass) or
    // set, reset or define a value.
    const StepEntry* plan = m_stepPlan.data();
    bool planHolds = PlanHolds();
    // The standing dependencies are ready while the mark reset stamp stays this.
    const std::uint64_t standing = StandingStampForPass();
    for (std::size_t i = 0; i < n; ++i) {
        // The plan's entries name the values of the order, in order.
        const StepEntry& entry = plan[i];
        KivValue* value = entry.value;
        // A step's value of a plain function takes the shortcut when it can: by the plan while no
        // value's definition changed since it was made (what it says of a value's Set Value, while
        // no value was set or reset since), else by the value itself. A ready value while the
        // plan holds: EvaluateByPlan, which asks it only for its marks and its dependencies'.
        if (planHolds && entry.ready) {
            if (!value->m_evaluating) {
                // Evaluate would return at once.
                if (value->m_evaluated != 0)
                    continue;
                if ((entry.dependencyStands && standing == KivValue::GetMarkResetStamp()) ||
                    DependenciesReady(entry)) {
                    if (entry.function == 0) {
                        value->m_evaluated = 1;
                        continue;
                    }
                    RunPlanFunction(entry, note);
                    plan = m_stepPlan.data();
                    planHolds = PlanHolds();
                    continue;
                }
            }
        } else if (entry.shortcut &&
                   (m_planDefinitionStamp == KivValue::GetDefinitionStamp()
                        ? EvaluateByPlan(entry, target, m_planSetStamp == KivValue::GetSetStamp(), note)
                        : value->EvaluateStepShortcut(target))) {
            plan = m_stepPlan.data();
            planHolds = PlanHolds();
            continue;
        }
        EvaluateValue(*value);
        plan = m_stepPlan.data();
        planHolds = PlanHolds();
    }
}

bool AExpressionHandler::NextPassRunsHooksOnly() const {
    AdoptWaitingMembers();
    return m_orderBuilt && m_brokenPassesSeen == gBrokenPasses && m_stepOrder.empty();
}

void AExpressionHandler::Evaluate(const std::function<bool()>& passMarkedHooks) {
    AdoptWaitingMembers();
    // A pass that some handler broke off may have left values of this one in the middle of their
    // evaluation, also values that keep their mark: the next pass takes every value again.
    const bool first = !m_orderBuilt || m_brokenPassesSeen != gBrokenPasses;
    m_brokenPassesSeen = gBrokenPasses;
    KeepEnteredFolders(true);
    try {
        RunPass(first, passMarkedHooks);
    } catch (...) {
        // The pass broke off: every handler's next pass takes all its values again.
        ++gBrokenPasses;
        throw;
    }
}

void AExpressionHandler::RunPass(bool first, const std::function<bool()>& passMarkedHooks) {
    const PassUnderWay underWay;
    // A dependency added or dropped since the plan was made may change the order itself, not
    // only the plan: a value that follows others keeps its mark from step to step, and a reader
    // placed before what it now follows would read the pass before's.
    if (first || m_planDefinitionStamp != KivValue::GetDefinitionStamp())
        BuildEvaluationOrder();
    else if (m_planSetStamp != KivValue::GetSetStamp())
        BuildStepPlan();
    const std::vector<KivValue*>& order = first ? m_order : m_stepOrder;
    // Every value forgets that it was evaluated, then every value is reset for the target moment
    // (ClearEvaluated, then ResetForMoment, of each). A step does both in one walk for the values
    // of the plain value classes, whose reset only ends an evaluation left under way and reads
    // nothing, and calls the reset of the other values after it, in order.
    if (first) {
        for (KivValue* value : order)
            value->m_evaluated = 0;
        for (KivValue* value : order)
            value->ResetForMoment(m_target);
    } else if (!m_planOtherResets && tPassesUnderWay == 1 && !KivValue::IsAnyValueEvaluating()) {
        // With no other pass under way on the thread and no value counted under way, no value is
        // under way and the resets would change nothing: the walk only writes the marks, reading
        // the values from the plan (which lists the step order's values in order, and which the
        // step's walk over the values reads next) and nothing of the values else. The marks'
        // lines are asked for a few values ahead, for the writes to wait together.
        constexpr std::size_t kMarksAhead = 16;
        const std::size_t n = order.size();
        if (m_stepPlan.size() == n) {
            const StepEntry* entries = m_stepPlan.data();
            const std::size_t withAhead = n > kMarksAhead ? n - kMarksAhead : 0;
            std::size_t i = 0;
#pragma GCC unroll 4
            for (; i < withAhead; ++i) {
                __builtin_prefetch(&entries[i + kMarksAhead].value->m_evaluated, 1);
                entries[i].value->m_evaluated = 0;
            }
            for (; i < n; ++i)
                entries[i].value->m_evaluated = 0;
        } else {
            for (KivValue* value : order)
                value->m_evaluated = 0;
        }
    } else {
        for (const StepEntry& entry : m_stepPlan) {
            entry.value->m_evaluated = 0;
            if (entry.plainReset)
                entry.value->SetEvaluating(false);
        }
        if (m_planOtherResets)
            for (const StepEntry& entry : m_stepPlan)
                if (!entry.plainReset)
                    entry.value->ResetForMoment(m_target);
    }
    // A step resets only the marks of its plan's values, which BuildStepPlan made reset by steps.
    if (!order.empty()) {
        if (first || m_stepPlan.size() != order.size())
            KivValue::CountEvaluationReset();
        else
            KivValue::CountStepReset();
    }
    for (EvalMoment moment = Next(m_start); !IsLater(moment, m_target); moment = Next(moment)) {
        RunHooks(moment, true, passMarkedHooks);
        if (first) {
            const std::size_t n = order.size();
            for (std::size_t i = 0; i < n; ++i)
                EvaluateValue(*order[i]);
        } else {
            EvaluateStepValues(order, tOutputCountInStep);
        }
        RunHooks(moment, false, {});
    }
    // Only a pass that went through has marked every value.
    m_orderBuilt = true;
    if (m_planStanding && m_standingStamp != KivValue::GetMarkResetStamp())
        NoteStandingDependencies();
    // A full pass makes its order afresh: the steps need only theirs. (A pass within another one
    // leaves it, for a pass of this handler around it may still walk it.)
    if (first && tPassesUnderWay == 1)
        std::vector<KivValue*>().swap(m_order);
    ++(first ? m_fullPasses : m_stepPasses);
    // The folders that left the handler are not looked at again.
    if (m_droppedHooks) {
        std::erase_if(m_hookFolders, [](const HookFolder& entry) { return entry.dropped; });
        m_droppedHooks = false;
        if (m_passableVersion != 0)
            IndexUnmarkedHooks();
    }
}
