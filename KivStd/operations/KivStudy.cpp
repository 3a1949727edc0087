#include "KivStd/operations/KivStudy.h"

#include "KivStd/outputs/KivOutputFileBase.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/AExpressionHandler.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivValue.h"
#include "core/AFlatPointerMap.h"

#include <optional>

KivStudy::KivStudy(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivConfigFolder(owner, name, std::move(spec)),
      m_output(CreateMember<KivOutputFolder>(this, "Output", InitDemand::Denied, EvalMoment::Const)),
      m_designHandler(std::make_unique<AExpressionHandler>(EvalMoment::DesignVar, this)),
      m_outputHandler(std::make_unique<AExpressionHandler>(EvalMoment::OutputVar, this)),
      m_runtimeHandler(std::make_unique<AExpressionHandler>(EvalMoment::RuntimeVar, this)) {}

KivStudy::~KivStudy() = default;

void KivStudy::DoLoadPostProcess() {
    KivConfigFolder::DoLoadPostProcess();
    m_output->BuildOutputTree();
    PrepareOutputs();
}

void KivStudy::ConfigureHook() {
    CollectHandler(*m_designHandler);
}

void KivStudy::PrepareOutputs() {
    KivConfigFolder::PrepareOutputs();
    m_output->SizeOutputs();
    // The output and the run-time values lie in the study's folder alike: one walk of its tree
    // collects both, as the output handler's collection and then the run-time one's would.
    AExpressionHandler::CollectTogether({m_outputHandler.get(), m_runtimeHandler.get()});
}

void KivStudy::CollectHandler(AExpressionHandler& handler) {
    handler.Collect();
}

bool KivStudy::IsStudyVariable(const KivValue* value) const {
    // The recorded history of an output function's "Val" is what the function returns. The name
    // is compared first (pooled names are one entry per text): few values are named so, and the
    // class is searched by name.
    static const ACollectedStr& valName = ACollectedStr::Collect("Val");
    if (!(value->GetName() == valName))
        return false;
    const KivFolder* owner = value->GetOwner();
    return owner != nullptr && owner->IsDerivedFromName("KivOutputFun");
}

void KivStudy::EvaluateDesignValues() {
    m_designHandler->Evaluate();
}

void KivStudy::BeginRun(KivObject* operation) {
    // No output file can be added to or taken from the tree while a run lasts, so the run's
    // steps use the list found here. Between runs the list is collected again only when the
    // tree changed shape: walking the whole model at every run costs as much as many steps.
    m_inRun = false;
    CurrentOutputFiles();
    m_inRun = true;
    // The output folder's record plan stands from run to run: it is noted again when an output is
    // registered, resized or given another variable, or when real-number storage has moved.
    for (KivOutputFileBase* file : m_files) {
        file->SetUpColumns(this, operation);
        file->WriteFile(KivOutputFileBase::Create);
    }
    m_output->GetAbscissaFolder().NextState();
}

void KivStudy::SetStateIndex(int i, int v) {
    m_output->SelectAbscissa(i);
    m_output->GetAbscissaFolder().SetIndexComponent(i, v);
}

void KivStudy::EvaluateOutputs() {
    m_outputHandler->Evaluate();
    m_runtimeHandler->Evaluate();
}

void KivStudy::RecordAbscissa() {
    m_output->RecordAbscissaRow();
}

void KivStudy::RecordStep(bool withFiles) {
    RecordAbscissa();
    m_output->RecordCurrentRow();
    if (withFiles)
        for (KivOutputFileBase* file : RunFiles())
            file->WriteFile(KivOutputFileBase::AppendRow);
}

void KivStudy::FinishRun() {
    // Rows the output folder held back reach the outputs when a run ends, also one that failed.
    m_output->WriteHeldRows();
    for (KivOutputFileBase* file : RunFiles())
        file->WriteFile(KivOutputFileBase::Finish);
    m_inRun = false;
}

const std::vector<KivOutputFileBase*>& KivStudy::CurrentOutputFiles() {
    // Members added, removed or reordered, references linked and classes stamped all move the
    // count, and the walk reads nothing else.
    const std::uint64_t stamp = KivObjectGeneral::GetTreeShapeStamp();
    if (!m_filesCollected || m_filesShapeStamp != stamp) {
        m_files = CollectOutputFiles();
        m_filesShapeStamp = stamp;
        m_filesCollected = true;
    }
    return m_files;
}

const std::vector<KivOutputFileBase*>& KivStudy::RunFiles() {
    return m_inRun ? m_files : CurrentOutputFiles();
}

std::vector<KivOutputFileBase*> KivStudy::CollectOutputFiles() {
    std::vector<KivOutputFileBase*> files;
    for (KivObject* object : CollectObjectsOfClass(this, KivOutputFileBase::GetRuntimeClass()))
        files.push_back(static_cast<KivOutputFileBase*>(object));
    return files;
}

namespace {

// What `object` answers by itself to whether it varies with `study`, whose output folder is
// `output`; nullopt when the answers of its dependencies decide.
std::optional<bool> WantsOutputByItself(const KivStudy& study, KivOutputFolder* output,
                                        const KivObject* object) {
    if (!object->IsValue())
        return false;
    const auto* value = static_cast<const KivValue*>(object);
    if (value->HasOutputLink(output))
        return value->GetOutputLink(output) != nullptr;
    if (study.IsStudyVariable(value))
        return true;
    if (value->GetDependencies().empty())
        return false;
    return std::nullopt;
}

} // namespace

bool KivStudy::WantsOutput(const KivValue* value) const {
    // Most values answer from themselves or from dependencies that answer from themselves, without
    // a table; the others keep the answers of the one question in one small table, not in a node
    // each. The dependencies are asked in order, so the first that answers yes answers as the
    // walk with the table would.
    if (const std::optional<bool> alone = WantsOutputByItself(*this, m_output, value))
        return *alone;
    for (const KivObject* dependency : value->GetDependencies()) {
        if (dependency == nullptr)
            continue;
        if (IsAbscissaSource(dependency))
            return true;
        const std::optional<bool> answer = WantsOutputByItself(*this, m_output, dependency);
        if (!answer.has_value()) {
            AFlatPointerMap<KivObject, bool> known;
            return WantsOutput(value, known);
        }
        if (*answer)
            return true;
    }
    return false;
}

bool KivStudy::WantsOutputFor(const KivValue* value) const {
    return WantsOutput(value) && !IsExcludedFromOutput(value);
}

bool KivStudy::WantsOutput(const KivObject* object, AFlatPointerMap<KivObject, bool>& known) const {
    // Answers that come from the object alone are given at once. Those that come from a value's
    // dependencies are remembered for the time of one question (nothing changes meanwhile), so
    // values reached along many paths are looked at once; a value met again while its own answer
    // is open answers no, which a successful load never needs.
    if (const std::optional<bool> alone = WantsOutputByItself(*this, m_output, object))
        return *alone;
    const auto& dependencies = static_cast<const KivValue*>(object)->GetDependencies();
    if (const auto [answer, added] = known.TryEmplace(object, false); !added)
        return *answer;
    bool wanted = false;
    for (const KivObject* dependency : dependencies)
        if (dependency != nullptr && (IsAbscissaSource(dependency) || WantsOutput(dependency, known))) {
            wanted = true;
            break;
        }
    // The dependencies' answers may have moved the table's slots.
    *known.Find(object) = wanted;
    return wanted;
}
