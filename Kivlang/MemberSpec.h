#pragma once
// MemberSpec: what every language object is told when it is built. Whether the model text may,
// must or must not give the object a value, at which stage of the model's life its value becomes
// known, and how the object is presented to the user. Each object keeps its own copy.

#include <cstdint>
#include <string>
#include <utility>

// Whether the model text may (Optional), must (Obligatory) or must not (Denied) define an object.
enum class InitDemand : std::int32_t { Optional = 0, Obligatory = 1, Denied = 2 };

// The ordered stages at which values become known; a larger number is a later stage.
// NotDefinedDemand asks that the moment be derived from the value's dependencies; NotDefined is
// the state of a value whose moment has not been computed yet.
enum class EvalMoment : std::int8_t {
    NotDefinedDemand = -1,
    SysConst = 0,
    PreprocVar = 1,
    Const = 2,
    ConfigVar = 3,
    DesignVar = 4,
    TimeVar = 5,
    PosVar = 6,
    VelVar = 7,
    AccVar = 8,
    ForceVar = 9,
    OutputVar = 10,
    DesignMeasureVar = 11,
    ModelSceneVar = 12,
    RuntimeVar = 13,
    NotDefined = 14,
};

// How an object is presented: System and Deprecated members can be left out of written model
// text; a Deprecated member's note holds the deprecation text.
enum class AccessLevel : std::int32_t {
    Normal = 0,
    Hidden = 1,
    Detailed = 2,
    System = 3,
    Deprecated = 4,
    MarkedForRemoval = 5,
};

class MemberSpec {
public:
    // The three numbers and an empty note.
    MemberSpec(InitDemand demand, EvalMoment moment, AccessLevel access)
        : m_initDemand(static_cast<std::int8_t>(demand)), m_evalMoment(static_cast<std::int8_t>(moment)),
          m_access(static_cast<std::int8_t>(access)) {}

    InitDemand GetInitDemand() const { return static_cast<InitDemand>(m_initDemand); }
    EvalMoment GetEvalMoment() const { return static_cast<EvalMoment>(m_evalMoment); }
    AccessLevel GetAccess() const { return static_cast<AccessLevel>(m_access); }
    const std::string& GetNote() const { return NoteText(m_note); }

    void SetInitDemand(InitDemand demand) { m_initDemand = static_cast<std::int8_t>(demand); }
    void SetEvalMoment(EvalMoment moment) {
        if (m_evalMoment == static_cast<std::int8_t>(moment))
            return;
        m_evalMoment = static_cast<std::int8_t>(moment);
        CountMomentChange();
    }
    // Counts every change of a spec's moment after its construction (never 0), so that what is
    // derived from the moments of many objects knows when to look at them again.
    static std::uint32_t GetMomentChangeStamp();
    // The appearance and its note always change together.
    void SetAccess(AccessLevel access, std::string note) {
        m_access = static_cast<std::int8_t>(access);
        m_note = PooledNote(std::move(note));
    }

    friend bool operator==(const MemberSpec&, const MemberSpec&) = default;

private:
    // The note by its number in the pool of notes (0 the empty note): equal notes have the same
    // number, so that member settings compare by it. Four bytes, so that the note with the three
    // settings fills one word and the object's fields that follow them fit in the same word.
    std::uint32_t m_note = 0;
    // Every object has a MemberSpec: the three settings take a byte each (their values all fit).
    std::int8_t m_initDemand;
    std::int8_t m_evalMoment;
    std::int8_t m_access;
    // The number of the one copy of a note text that every spec with that note shares: notes are
    // few and repeated, specs as many as the objects of a model.
    static std::uint32_t PooledNote(std::string note);
    // The text of a pooled note's number.
    static const std::string& NoteText(std::uint32_t number);
    static void CountMomentChange();
};

// The names of the numbers ("Obligatory", "ConfigVar", "Detailed", ...). A number outside the
// table raises std::out_of_range.
const std::string& InitDemandName(int demand);
const std::string& EvaluationMomentName(int moment);
const std::string& AccessLevelName(int access);
