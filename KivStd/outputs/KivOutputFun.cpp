/*
 * Implements two kinds of script function that take no arguments and read model values. The
 * constructor of each attaches one overload object, and evaluating that overload calls back into
 * the owning function. An output function ties its Val member to the matching variable in the
 * output folder of the enclosing study, and falls back on a dummy of suitable shape while no match
 * exists. A search function collects variables by path pattern while dependencies are gathered,
 * and its evaluation only reads that stored list. A separate recursive pass marks the Val members
 * that a value depends on.
 */
#include "KivStd/outputs/KivOutputFun.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/outputs/OutputStudy.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"

#include <algorithm>
#include <string>

namespace {

// The overload of an output function: no arguments; answers the function's result object.
class KivMonoOutputFun : public KivMonoFunction {
public:
    KivMonoOutputFun(KivOutputFun* owner)
        : KivMonoFunction(owner, ACollectedStr::Collect("VoidFun"),
                          MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal)),
          m_function(owner) {
        SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
        SetEvaluationMoment(EvalMoment::OutputVar);
    }

    KivValue* GetReturnObject() override { return &m_function->GetResultObject(); }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList&) override {
        // Resolving is tried on each evaluation until it succeeds, so a match that appears later
        // is still picked up.
        if (!m_function->IsResolved())
            m_function->Resolve();
        return &m_function->GetResultObject();
    }

private:
    KivOutputFun* m_function;
};

// The overload of a search function: no arguments; answers the value found, or the elements of all
// values found in a vector "Return".
class KivMonoSearchFun : public KivMonoFunction {
public:
    KivMonoSearchFun(KivSearchFun* owner)
        : KivMonoFunction(owner, ACollectedStr::Collect("VoidFun"),
                          MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal)),
          m_function(owner), m_return(CreateReturnObject<KivFloat>(EvalMoment::OutputVar)) {
        SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
    }

    KivValue* GetReturnObject() override { return m_return; }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList&) override {
        const std::vector<KivFloat*>& found = m_function->GetFound();
        // A single match is handed back as the object itself, with its own dimensions and no
        // copying. Several matches are flattened into m_return.
        if (found.size() == 1)
            return found.front();
        AFloatData& data = m_return->Data();
        if (found.empty()) {
            data.SetDimensions(std::vector<std::int32_t>{});
            return m_return;
        }
        int count = 0;
        for (const KivFloat* value : found)
            count += value->Data().GetCount();
        // The size is set before the elements are written. Matches with 2 and 3 elements give a
        // vector of 5, with the second match starting at index 2.
        data.SetVectorSize(count);
        int at = 0;
        for (const KivFloat* value : found)
            for (int i = 0; i < value->Data().GetCount(); ++i)
                data[at++] = value->Data()[i];
        return m_return;
    }

private:
    KivSearchFun* m_function;
    KivFloat* m_return;
};

} // namespace

// --- KivOutputFun ------------------------------------------------------------------------------------

KivOutputFun::KivOutputFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)),
      m_val(CreateMember<KivFloat>(this, "Val", InitDemand::Obligatory, EvalMoment::OutputVar)),
      m_dummyReturn(CreateMember<KivFloat>(this, "DummyReturn", InitDemand::Denied, EvalMoment::OutputVar)),
      m_result(m_dummyReturn) {
    AddExtraDependency(m_val);
    new KivMonoOutputFun(this);
}

// Looks up the study's counterpart of Val. On failure m_result keeps pointing at the dummy, which
// is reshaped to fit.
void KivOutputFun::Resolve() {
    if (m_study == nullptr) {
        // Walks outwards through the owners, so the nearest enclosing study wins. It is kept in
        // m_study and later calls skip the walk.
        for (KivFolder* owner = GetOwner(); owner != nullptr && m_study == nullptr; owner = owner->GetOwner())
            m_study = dynamic_cast<OutputStudy*>(owner);
        if (m_study == nullptr)
            FatalObjectError(
                this,
                "This function must be declared inside a study; otherwise there is not output data structure "
                "to link to.");
    }
    const std::string valName = GetCompleteName(m_val);
    const std::string studyName = GetCompleteName(m_study->GetStudyFolder());
    // Drops the study's name and one separator: with a 3-character study name, the path starts at
    // index 4. The min keeps substr from throwing when the value's name is too short, giving an
    // empty path instead.
    const std::string relative = valName.substr(std::min(valName.size(), studyName.size() + 1));
    KivObject* found = m_study->GetOutputFolder().FindMemberPath(relative);
    if (found != nullptr && found->IsDerivedFrom(KivFloat::GetRuntimeClass())) {
        m_result = static_cast<KivFloat*>(found);
        m_resolved = true;
        return;
    }
    // One dimension of size 1 per abscissa precedes Val's own: two abscissas and a Val of size 3
    // give 1, 1, 3.
    std::vector<std::int32_t> shape(
        static_cast<std::size_t>(m_study->GetOutputFolder().GetAbscissaFolder().GetAbscissaCount()), 1);
    for (const std::int32_t size : m_val->Data().GetDimensions()->SizeVector())
        shape.push_back(size);
    m_dummyReturn->Data().SetDimensions(shape);
}

// --- KivSearchFun ------------------------------------------------------------------------------------

KivSearchFun::KivSearchFun(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)),
      m_search(CreateMember<KivString>(this, "Search", InitDemand::Obligatory, EvalMoment::Const)) {
    AddExtraDependency(m_search);
    new KivMonoSearchFun(this);
}

void KivSearchFun::AfterDeclaredCreation() {
    KivFunction::AfterDeclaredCreation();
    m_search->EvaluateAsPreprocessorVariable();
}

void KivSearchFun::Search() {
    // Search runs from both dependency methods, so old matches must go or they would pile up.
    m_found.clear();
    for (int i = 0; i < m_search->Data().GetCount(); ++i) {
        const std::string_view pattern = m_search->GetStringAt(i).GetView();
        if (pattern.empty())
            continue;
        std::vector<KivObject*> collected;
        CollectByPath(collected, pattern);
        for (KivObject* object : collected) {
            if (object == nullptr || object->IsReference() ||
                !object->IsDerivedFrom(KivFloat::GetRuntimeClass()))
                continue;
            m_found.push_back(static_cast<KivFloat*>(object));
            AddExtraDependency(object);
        }
        // Ends the loop when the first non-empty pattern matches nothing. Once something is found,
        // later patterns without a match are passed over.
        if (m_found.empty())
            break;
    }
    if (m_found.empty())
        FatalObjectError(this, "No variables have been found in this function at the time of use.");
}

void KivSearchFun::AddMemberDependencies(KivValue& dependent, bool add) {
    KivFunction::AddMemberDependencies(dependent, add);
    // Runs even when add is false, so the list is refreshed and an empty result is still fatal.
    Search();
    if (add)
        for (KivFloat* value : m_found)
            dependent.AddValueDependency(value);
}

void KivSearchFun::AddExtraDependencies(KivValue& dependent) {
    // Must precede the base call, because Search registers the matches as extra dependencies of
    // this function.
    Search();
    KivFunction::AddExtraDependencies(dependent);
}

// Visits dependencies first, then marks the value itself if it is the Val of an output function.
// The recursion keeps no record of visited values, so it relies on dependencies without cycles.
void MarkOutputFunValues(KivValue& value) {
    for (KivObject* dependency : value.GetDependencies())
        if (dependency != nullptr && dependency->IsDerivedFrom(KivFloat::GetRuntimeClass()))
            MarkOutputFunValues(static_cast<KivValue&>(*dependency));
    const KivFolder* owner = value.GetOwner();
    if (owner != nullptr && owner->IsDerivedFrom(KivOutputFun::GetRuntimeClass()) &&
        &static_cast<const KivOutputFun*>(owner)->GetVal() == &value)
        value.SetClassificationMark(1);
}
