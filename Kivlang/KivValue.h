#pragma once
// KivValue: the base of every value of a Kivano model: numbers, integers, strings, enumeration
// states, file names, object pointers and every class built on them. A value owns typed data
// (the subclasses hold it) and knows how that data is computed: by the expression the model
// writes for it, by an evaluation function that its owner supplies, or not at all (set by code
// or by the user). Around that it keeps the values it depends on and its evaluation moment, the
// stage of the model's life at which its data can first be computed.
//
// A model load drives every value through linking (DoLoad_LinkIds), dependency collection
// (CollectDependencies), the circular check (CheckCircularDependency), the demand check
// (CheckInitDemand), moment validation (UpdateValidEvaluationMoment) and then Evaluate for each
// moment from Const on. Dependencies are always evaluated before the value that reads them.
//
// Set Value replaces the data by hand until Reset Value; a value that was set is not
// re-evaluated from its expression.

#include "Kivlang/KivBoundCallback.h"
#include "Kivlang/KivRealObject.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/APointerList.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class AData;
class ADimensions;
class ANumberFormat;
class KivValue;

// One link of the chain of values that a circular-chain check has come through, innermost
// last: each value hands its expression a link naming itself and the chain it was given.
struct KivDependencyChain {
    KivValue* value = nullptr;
    const KivDependencyChain* previous = nullptr;

    // True when `v` is this link's value or stands earlier in the chain.
    bool Contains(const KivValue* v) const;
};

// What the interactive Set Value operation needs of the user interface and of the value-text
// parser. The class operation fills it from the engine interface.
struct KivSetValueDialog {
    // Shows the input box (title, second text, prompt, error text of the previous attempt,
    // answer in and out); true when the user pressed OK.
    std::function<bool(const std::string& title, const std::string& second, const std::string& prompt,
                       const std::string& error, std::string& answer)>
        inputBox;
    // Shows a message box with the text.
    std::function<void(const std::string& text)> messageBox;
    // Reads the value text into `target` in the context of `value`; -1 when the text is
    // rejected. May throw user messages.
    std::function<int(const std::string& text, KivValue& value, AData& target)> parse;
    // The number style of the default answer; null for the shortest round-trip text.
    const ANumberFormat* numberStyle = nullptr;
};

// A value's dependencies: most values have none or one, which the list keeps inside its one
// word; longer lists take a heap block, as a vector does. Reads like a std::vector and compares
// equal to one.
using KivDependencyList = APointerList<KivObject*>;

// A declared shape beyond the numbered ones, and the computed source once it is no longer in the
// list of dependencies.
struct KivValueKeptApart {
    const ADimensions* declaredShape = nullptr;
    KivValue* computedSource = nullptr;
};
// What most values never have: an update function, the data kept by Set Value and
// for a forgotten declaration, objects referred to without being dependencies. Made when the
// first of them is set; the object's rare parts hold it.
struct KivValueRareParts {
    std::unique_ptr<KivBoundCallback> updateFunction;
    std::unique_ptr<AData> savedData;
    std::unique_ptr<AData> initialData;
    std::vector<KivObject*> referencedObjects;
    // The dependencies as values (null for the others), in list order, once a dependency that is
    // no value has been added; until then every dependency is a value or null and the list of
    // dependencies serves as it is.
    std::vector<KivValue*> dependencyValues;
    // What the value's marks cannot number (see KivValue::kKeptApart).
    std::unique_ptr<KivValueKeptApart> keptApart;
};

// A value's evaluation function in 8 bytes: either a callback of its own, or, when the owner
// computes the value with an operation of its own, the operation shared by every value that
// does so (see KivSharedOperation), run on the value's owner.
class KivEvaluationFunction {
public:
    KivEvaluationFunction() = default;
    KivEvaluationFunction(const KivEvaluationFunction&) = delete;
    KivEvaluationFunction& operator=(const KivEvaluationFunction&) = delete;
    ~KivEvaluationFunction() { Clear(); }

    bool IsSet() const { return m_bits != 0; }
    void SetOwned(std::unique_ptr<KivBoundCallback> callback) {
        Clear();
        m_bits = reinterpret_cast<std::uintptr_t>(callback.release());
    }
    void SetShared(const KivSharedOperation<KivFolder>* operation) {
        Clear();
        m_bits = reinterpret_cast<std::uintptr_t>(operation) | kShared;
    }
    void Invoke(KivFolder* owner) const { Invoke(m_bits, owner); }
    // The function as one word, which Invoke(bits, owner) runs as the function runs itself: for a
    // caller that keeps the words of many values side by side. 0 for no function; valid while the
    // function is not replaced.
    std::uintptr_t GetBits() const { return m_bits; }
    static void Invoke(std::uintptr_t bits, KivFolder* owner) {
        if (bits & kShared)
            reinterpret_cast<const KivSharedOperation<KivFolder>*>(bits & ~kShared)->Invoke(owner);
        else
            reinterpret_cast<const KivBoundCallback*>(bits)->Invoke();
    }
    // The word of a function set by SetShared(operation).
    static std::uintptr_t SharedBits(const KivSharedOperation<KivFolder>* operation) {
        return reinterpret_cast<std::uintptr_t>(operation) | kShared;
    }
    // The callback of its own that the word runs; null for a shared operation or no function.
    static const KivBoundCallback* OwnedCallback(std::uintptr_t bits) {
        return (bits & kShared) != 0 ? nullptr : reinterpret_cast<const KivBoundCallback*>(bits);
    }

private:
    // The low bit marks a shared operation (both kinds are aligned to at least 8 bytes).
    static constexpr std::uintptr_t kShared = 1;
    void Clear() {
        if (m_bits != 0 && !(m_bits & kShared))
            delete reinterpret_cast<KivBoundCallback*>(m_bits);
        m_bits = 0;
    }

    std::uintptr_t m_bits = 0;
};

// A value's evaluation function that is an operation of a folder other than the value's owner
// (a force computing the members of its output folder): the operation shared by every value that
// runs it (KivSharedOperation), bound to that folder. A handler's step plan takes the folder and
// the operation from it once, and then runs the operation on the folder without reading the
// callback.
class KivBoundFolderOperation final : public KivBoundCallback {
public:
    KivBoundFolderOperation(KivFolder* folder, const KivSharedOperation<KivFolder>* operation)
        : m_folder(folder), m_operation(operation) {}

    void Invoke() const override { m_operation->Invoke(m_folder); }
    bool IsSame(const KivBoundCallback& other) const override {
        const auto* same = dynamic_cast<const KivBoundFolderOperation*>(&other);
        return same != nullptr && same->m_folder == m_folder && same->m_operation == m_operation;
    }
    const void* GetBoundObject() const override { return m_folder; }
    KivFolder* GetFolder() const { return m_folder; }
    const KivSharedOperation<KivFolder>* GetOperation() const { return m_operation; }

private:
    KivFolder* m_folder;
    const KivSharedOperation<KivFolder>* m_operation;
};

// A value's dependencies and its evaluation function in one word. Most values have no function
// (the constants, the values of the model's expressions): the word is then their dependency list
// itself, as KivDependencyList keeps it. A value given a function keeps the function and the list
// in a part of 16 bytes that the word points to, marked by the word's bit 1 (the list's word never
// sets it: objects and the list's blocks are aligned to 8 bytes). Once made, the part stays.
class KivDependenciesAndFunction {
public:
    KivDependenciesAndFunction() { ::new (&m_list) KivDependencyList(); }
    KivDependenciesAndFunction(const KivDependenciesAndFunction&) = delete;
    KivDependenciesAndFunction& operator=(const KivDependenciesAndFunction&) = delete;
    ~KivDependenciesAndFunction() {
        if (HasPart())
            delete GetPart();
        else
            m_list.~KivDependencyList();
    }

    KivDependencyList& Dependencies() { return HasPart() ? GetPart()->dependencies : m_list; }
    const KivDependencyList& Dependencies() const { return HasPart() ? GetPart()->dependencies : m_list; }

    bool HasFunction() const { return HasPart() && GetPart()->function.IsSet(); }
    // The function as one word (KivEvaluationFunction::GetBits); 0 for none.
    std::uintptr_t GetFunctionBits() const { return HasPart() ? GetPart()->function.GetBits() : 0; }
    // Runs the function, which must be set.
    void InvokeFunction(KivFolder* owner) const { GetPart()->function.Invoke(owner); }
    // The function to set: the part is made, and the list moved into it, on the first call.
    KivEvaluationFunction& FunctionToSet() {
        if (!HasPart()) {
            auto* part = new Part;
            // The list is one word that refers to nothing of its own place: its bits move as they are.
            std::memcpy(static_cast<void*>(&part->dependencies), static_cast<const void*>(&m_list),
                        sizeof(KivDependencyList));
            m_partBits = reinterpret_cast<std::uintptr_t>(part) | kPart;
        }
        return GetPart()->function;
    }

private:
    struct Part {
        KivEvaluationFunction function;
        KivDependencyList dependencies;
    };
    static constexpr std::uintptr_t kPart = 2;
    static_assert(sizeof(KivDependencyList) == sizeof(std::uintptr_t), "the list is one word");
    static_assert(alignof(KivObject) >= 8 && alignof(Part) >= 8, "bit 1 of the word is free");

    std::uintptr_t Word() const {
        std::uintptr_t word;
        std::memcpy(&word, static_cast<const void*>(this), sizeof word);
        return word;
    }
    bool HasPart() const { return (Word() & kPart) != 0; }
    Part* GetPart() const { return reinterpret_cast<Part*>(Word() & ~kPart); }

    union {
        KivDependencyList m_list;
        std::uintptr_t m_partBits;
    };
};

class KivValue : public KivRealObject {
    KIV_RUNTIME_CLASS(KivValue)
    // A handler's step reads and writes the evaluation marks of its values and runs their
    // functions from a plan of its own (AExpressionHandler::StepEntry).
    friend class AExpressionHandler;

    // A value without expression, dependencies or data: both moments NotDefined, the circular
    // mark unvisited.
    KivValue(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivValue() override;

    // --- Data ----------------------------------------------------------------------------------

    // The value's data array; a plain KivValue has none.
    virtual AData* GetData() { return nullptr; }
    virtual const AData* GetData() const { return nullptr; }
    // The shape the value's class fixes (a 3-vector [3], a scalar, a vector of any length); the
    // undefined shape when the class leaves it to the first assignment.
    const ADimensions* GetDeclaredShape() const;
    // True when data of `source`'s element type and shape may replace the value's data.
    bool CanAssign(const AData& source) const;
    // Replaces the data by a copy of `source`. Throws ADataInitializationError, leaving the data
    // as it was, when the element types differ or the shape does not fit the declared shape.
    void AssignData(const AData& source);
    // Reads the text into element i. On success the expression is dropped and the assignment
    // state becomes `assignState`: 1. On failure nothing changes: 0. A plain KivValue answers 0.
    virtual int AssignFromText(std::string_view text, int i, int assignState) { return 0; }
    // Keeps a copy of the current data, which ForgetDeclarationScope assigns back.
    void RememberInitialData();
    // A new free-standing copy of the value's data (null without data); the caller owns it.
    std::unique_ptr<AData> NewDataCopy() const;
    // The object when its class is KivValue or derives from it, else null.
    static KivValue* DynamicCast(KivObject* object);
    static const KivValue* DynamicCast(const KivObject* object);

    // Element helpers for code that fills values; the index is not checked.
    void SetFloatElement(double number, int i);
    // Makes a string value a scalar holding the text.
    void SetStringValue(const ACollectedStr& text);

    // --- How the data is computed ----------------------------------------------------------------

    // The expression of the model text that defines the value; not owned.
    AExpression3Gen* GetDefiningExpression() const {
        const RareParts* rare = PeekRare();
        return rare != nullptr ? rare->expression : nullptr;
    }
    void SetDefiningExpression(AExpression3Gen* expression) {
        if (expression != nullptr || PeekRare() != nullptr)
            Rare().expression = expression;
        CountDefinitionChange();
    }
    // The owner's operation that computes the value instead of an expression.
    template <typename T> void SetEvaluationFunction(T* object, void (T::*operation)()) {
        CountDefinitionChange();
        if constexpr (std::is_base_of_v<KivFolder, T>) {
            const KivSharedOperation<KivFolder>* shared = KivSharedOperation<KivFolder>::Of(operation);
            if (static_cast<KivFolder*>(object) == GetOwner())
                m_computation.FunctionToSet().SetShared(shared);
            else
                m_computation.FunctionToSet().SetOwned(
                    std::make_unique<KivBoundFolderOperation>(static_cast<KivFolder*>(object), shared));
            return;
        }
        m_computation.FunctionToSet().SetOwned(KivBoundCallback::Bind(object, operation));
    }
    bool HasEvaluationFunction() const { return m_computation.HasFunction(); }
    // The operation that Update runs.
    template <typename T> void SetUpdateFunction(T* object, void (T::*operation)()) {
        ValueRare().updateFunction = KivBoundCallback::Bind(object, operation);
    }
    // The last dependency added with an evaluation function; null when none.
    KivValue* GetComputedSource() const;

    // --- Dependencies --------------------------------------------------------------------------

    // Appends the object to the dependencies unless it is there already (null included).
    void AddDependency(KivObject* object);
    // The same; a value with an evaluation function also becomes the computed source.
    void AddValueDependency(KivValue* value);
    // AddValueDependency of each value in turn, the dependencies listed already found through a
    // table instead of a search of the list for each: for a value that comes to depend on very
    // many (a study's counter on every segment and force of a large model).
    void AddValueDependencies(const std::vector<KivValue*>& values);
    // Appends an object referred to without being a dependency, unless it is a dependency or
    // listed already.
    void AddRefDependency(KivObject* object);
    const KivDependencyList& GetDependencies() const { return m_computation.Dependencies(); }
    const std::vector<KivObject*>& GetReferencedObjects() const;
    // Searches the dependency lists depth first for a path from `value` back to itself. On
    // success `path` holds the values of the cycle, `value` first.
    static bool FindDependencyCycle(const KivValue* value, std::vector<const KivValue*>& path);

    // --- Moments and evaluation ---------------------------------------------------------------

    // The latest moment of the value's own definition and of its dependencies, with the object
    // and reason that decided it; computed once, then cached.
    virtual EvalMoment GetEvaluationMoment(KivMomentDecision& decision);
    EvalMoment GetEvaluationMoment();
    EvalMoment GetComputedMoment() const { return m_computedMoment; }
    // The computed moment raised by the moments of referenced objects.
    EvalMoment GetEffectiveMoment() const { return m_effectiveMoment; }
    // Evaluates the dependencies, then the value, for `moment`. With `once` a value that
    // reached its moment is not computed again. A value met again while it is being evaluated
    // is a circular dependency (fatal).
    virtual void Evaluate(EvalMoment moment, bool once);
    // True when Evaluate with `once` does nothing for a value that IsEvaluated (as KivValue's
    // does), so that the load's walk over its moments may pass such a value over. A class whose
    // Evaluate does more answers false, and so does every class that overrides Evaluate: a
    // handler's step then always calls its Evaluate (see EvaluateStepShortcut).
    virtual bool IsDoneOnceEvaluated() const { return true; }
    // A step's evaluation of a value that its handler found, when it ordered its values, to have
    // no expression (an evaluation function, or nothing of its own to compute) and dependencies
    // of classes that IsDoneOnceEvaluated: when the value is not under way, has reached its
    // moment, was not set and its dependencies are all values evaluated and none under way,
    // Evaluate(moment, true) would only run the function and mark the value (nothing at all when
    // it is evaluated already or was set), and this does that without the rest of Evaluate's
    // walk. False, with nothing done, in every other case, where the caller calls Evaluate. A
    // function that raises leaves the value under way, as Evaluate does.
    bool EvaluateStepShortcut(EvalMoment moment) {
        if (m_evaluating || m_mixedDependencies)
            return false;
        // Evaluate would return at once.
        if (m_evaluated != 0 || WasSet())
            return true;
        if (m_computedMoment == EvalMoment::NotDefined ||
            static_cast<std::int32_t>(m_computedMoment) > static_cast<std::int32_t>(moment))
            return false;
        for (const KivObject* object : Dependencies()) {
            const auto* dependency = static_cast<const KivValue*>(object);
            if (dependency != nullptr && (dependency->m_evaluated == 0 || dependency->m_evaluating))
                return false;
        }
        RunStepFunction();
        return true;
    }
    bool IsEvaluated() const { return m_evaluated != 0; }
    // Forgets that the value was evaluated, so the next pass computes it again.
    void ClearEvaluated() {
        m_evaluated = 0;
        CountEvaluationReset();
    }
    // ClearEvaluated of every value of the list, the reset counted once for them all.
    static void ClearEvaluated(const std::vector<KivValue*>& values) {
        for (KivValue* value : values)
            value->m_evaluated = 0;
        if (!values.empty())
            CountEvaluationReset();
    }
    // A count of the times a value was made to be evaluated again (ClearEvaluated, a forgotten
    // declaration) or had its known moment changed (EvaluateAsPreprocessorVariable), so that a
    // walk that remembers which values were evaluated, and which wait for a later moment, knows
    // when it must look again.
    static std::uint64_t GetEvaluationResetStamp() {
        return s_evaluationResets.load(std::memory_order_relaxed);
    }
    bool IsEvaluating() const { return m_evaluating; }
    // False when no value is being evaluated (nor was left so by an evaluation that raised), so
    // that resetting every value for a moment would change nothing.
    static bool IsAnyValueEvaluating() { return s_evaluatingCount.load(std::memory_order_relaxed) != 0; }
    // Clears the mark of the circular check, so that a new check visits the value.
    void ResetCircularMark() { m_circularMark = 0; }
    // Makes the value one that the parser needs: all three moments become PreprocVar; an
    // Obligatory value without a declaration is reported.
    void EvaluateAsPreprocessorVariable();

    // --- Set Value and Reset Value ------------------------------------------------------------

    // Replaces the data by `data` (none: keeps the data and only marks the value as set). The
    // data before the first Set Value is kept for Reset Value. 0 done; -9 refused (Set Value is
    // not allowed for the value); -1 failed (the data does not fit the value). With
    // `throwOnFailure` a refusal or failure throws a fatal error instead. Without `checkAllowed`
    // the value is not asked whether Set Value is allowed (operations of the model that assign
    // values, whatever their moment).
    int SetValue(const AData* data, bool throwOnFailure, bool checkAllowed = true);
    // Assigns the data kept by the first Set Value back and forgets it; nothing when not set.
    void ResetValue();
    // Set Value without new data (throwing on refusal), then links the expression and evaluates
    // it once for Const; the expression writes the value's new data.
    void SetValueFromExpression(AExpression3Gen& expression);
    // The "Set Value" class operation: with data given, Set Value with it (throwing on
    // refusal); otherwise asks the user for a value text through `dialog`.
    void RunSetValueOperation(const AData* given, const KivSetValueDialog& dialog);
    // The "Reset Value" class operation: Reset Value, then a line on "KIVLANG" saying whether
    // the symbolic dependency is in force again.
    void RunResetValueOperation();

    // --- Class operations ----------------------------------------------------------------------

    // The object's operations followed by "Set Value" (arguments: -v the new value as value
    // text, -f a file) and "Reset Value".
    AClassOperations* GetClassOperations() override;
    // The table with "Set Value" disabled when the value may not be set and "Reset Value"
    // disabled when it was not set.
    AClassOperations* GetOfferedClassOperations() override;
    // "Set Value": with a new value as argument 0, Set Value with it. A file as argument 1 is
    // refused with a message: values are not read from files here. Without either, an
    // interactive user is asked for the value; otherwise the operation is refused with a message.
    void SetValueOperation(const ACollectedStr& name, const IADataList* arguments, void* context);
    // "Reset Value": RunResetValueOperation.
    void ResetValueOperation(const ACollectedStr& name, const IADataList* arguments, void* context);

    // --- Texts ---------------------------------------------------------------------------------

    // The value's definition in model text, by the options: its data as brace text, its
    // expression, its dependencies (";  = " between the parts).
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override;
    std::string GetDefinitionText(const ModelTextOptions& options, int indent = 0) const;
    // The value's part of the XML dump, one level deeper than `indent`.
    void WriteXmlDumpValue(std::ostream& out, int indent) const;
    // The object's part of the class reference, then, for enumeration values, the states the
    // value accepts with their documentation.
    void WriteClassReference(std::ostream& out) override;
    // The object's member entry, then the value's default: its data as brace text in the
    // application's number style ("\"Dependent\"" when it has no element), and the brace text
    // once more in every case.
    void WriteMemberReference(std::ostream& out, const KivObject* documented) override;
    // The object's adaptor of the value kind, when it has none.
    void CreatePluginAdaptors() override;
    std::unique_ptr<IIKivObject> MakePluginAdaptorOfKind() override;
    // Appends the subscripts of element i ("[1][2]").
    void WriteElementSubscript(std::string& text, int i) const;

    // --- Output links ---------------------------------------------------------------------------

    // A mark by which analyses classify values (the design studies mark the values whose
    // recorded history output functions return), from 0 to 3; 0 after construction.
    std::int32_t GetClassificationMark() const { return m_classificationMark; }
    void SetClassificationMark(std::int32_t mark) {
        m_classificationMark = static_cast<std::uint8_t>(mark) & 3u;
    }

    // The companion object that an output folder attaches to the value.
    void SetOutputLink(KivObject* output, KivObject* companion);
    KivObject* GetOutputLink(KivObject* output) const;
    bool HasOutputLink(KivObject* output) const;
    // True when some output folder records the value: a link with a companion (a link without
    // one only says that a folder looked at the value and left it out).
    bool HasOutputLinks() const;

    // --- Operations of every object ------------------------------------------------------------

    // Returns the value to the unlinked state: the remembered initial data back, no expression,
    // no dependencies, not evaluated, the circular mark reset.
    void ForgetDeclarationScope() override;
    // True when a Set Value now would bypass an expression over values of moment DesignVar or
    // later.
    bool SetValueBreaksDependency() const override;
    // False for a Denied value; true when the declared or the effective moment is later than
    // ConfigVar.
    bool SetValueAllowed() const override;
    bool WasSet() const final { return m_wasSet != 0; }
    // A count of the times some value was set or reset (Set Value, Reset Value), so that a walk
    // that remembers which values were set knows when it must look again.
    static std::uint64_t GetSetStamp() { return s_setChanges.load(std::memory_order_relaxed); }
    // A count of the changes to how some value is computed (its expression, its evaluation
    // function, its dependencies), for the same purpose.
    static std::uint64_t GetDefinitionStamp() { return s_definitionChanges.load(std::memory_order_relaxed); }
    // The token of the defining expression; null otherwise.
    const AToken* GetDefiningToken() const override;
    void ResetUpdateState() override { m_dependenciesLookedUp = 0; }
    // The initialisation demand against the model's initialisation; then, on the first call, the
    // same check on the dependencies of a value with an expression.
    void CheckInitDemand() override;
    void UpdateValidEvaluationMoment() override;
    void CollectDependencies() override;
    // Follows the dependency lists; a value met again on the current path is a circular
    // dependency (fatal).
    void CheckCircularDependency() override;
    void CheckCircularChain(KivDependencyChain* chain, bool countVisit, bool pass) override;
    // Runs the update function, if any.
    void Update() override;
    void ResetForMoment(EvalMoment moment) override { SetEvaluating(false); }
    void DoLoad_LinkIds(int flag) override;

protected:
    // Fixes the shape that assignments must fit; the typed values' constructors set it.
    void SetDeclaredShape(const ADimensions* shape);
    void MarkEvaluated() { m_evaluated = 1; }

private:
    // Reports what the initialisation-demand table says of the value's initialisation.
    void CheckDemandTable();
    // The computed moment of a value whose moment is not being computed right now.
    EvalMoment ComputeEvaluationMoment(KivMomentDecision& decision);
    // Validates the moments of the values this value depends on, those they depend on first,
    // without nesting calls along the chain.
    void SettleDependencyMoments();
    // Evaluates, once, the values this value depends on that are due at the moment, those they
    // depend on first, without nesting calls along the chain.
    void EvaluateDependenciesFirst(EvalMoment moment);

    // Runs the evaluation function, if any, for EvaluateStepShortcut and marks the value evaluated.
    void RunStepFunction();
    // Marks the value as being evaluated or not, counting the values that are.
    void SetEvaluating(bool evaluating) {
        if (m_evaluating == evaluating)
            return;
        m_evaluating = evaluating;
        s_evaluatingCount.fetch_add(evaluating ? 1 : -1, std::memory_order_relaxed);
    }
    static inline std::atomic<long> s_evaluatingCount{0};

    static void CountEvaluationReset() {
        s_evaluationResets.fetch_add(1, std::memory_order_relaxed);
        s_markResets.fetch_add(1, std::memory_order_relaxed);
    }
    // A handler's step resetting the marks of its step order (values that are m_resetBySteps).
    static void CountStepReset() { s_evaluationResets.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint64_t> s_evaluationResets{0};
    // The resets counted by CountEvaluationReset alone, the step plans made (values entering a step
    // order) and the evaluations that raised (which leave a value under way): while it stays, a
    // value that is not m_resetBySteps keeps its evaluation mark, and one that was not under way
    // at its start stays so, so that a handler that found such a value evaluated need not look at
    // its marks again.
    static std::uint64_t GetMarkResetStamp() { return s_markResets.load(std::memory_order_relaxed); }
    static void CountMarkChange() { s_markResets.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint64_t> s_markResets{0};
    static void CountSetChange() { s_setChanges.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint64_t> s_setChanges{0};
    // Models load on threads of their own: no change may be lost to another thread's.
    static void CountDefinitionChange() { s_definitionChanges.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint64_t> s_definitionChanges{0};

    // The value's rare parts, made when first asked for; PeekValueRare answers null until then.
    KivValueRareParts& ValueRare();
    KivValueRareParts* PeekValueRare() const {
        const SeldomParts* seldom = PeekSeldom();
        return seldom != nullptr ? seldom->valueParts.get() : nullptr;
    }
    KivValueKeptApart& Apart();
    // Appends `value` to the dependencies (it is not among them).
    void AppendValueDependency(KivValue* value);
    // A value with an evaluation function, the dependency at `place`, becomes the computed source.
    void NoteComputedSource(KivValue* value, std::size_t place);

    // The number of the declared shape or the computed source's place in the dependencies that
    // says it is kept apart (KivValueKeptApart).
    static constexpr std::uint8_t kKeptApart = 255;

    // Dependency i as a value; null when it is no value. The index is not checked.
    KivValue* DependencyValue(std::size_t i) const {
        return m_mixedDependencies ? PeekValueRare()->dependencyValues[i]
                                   : static_cast<KivValue*>(Dependencies()[i]);
    }
    // True when `test` holds for some dependency that is a value.
    template <typename Test> bool AnyDependencyValue(Test test) const {
        for (std::size_t i = 0; i < Dependencies().size(); ++i)
            if (test(DependencyValue(i)))
                return true;
        return false;
    }

    KivDependencyList& Dependencies() { return m_computation.Dependencies(); }
    const KivDependencyList& Dependencies() const { return m_computation.Dependencies(); }

    // The value's fields fill 16 bytes after the object's 40: the plain value classes, with their
    // data of 24 bytes, then take the heap's size class of 80 bytes. The defining expression
    // and what few values have stay with the object's rare parts, which every value that the
    // model text names has anyway.
    // The dependencies and the evaluation function; evaluation reads the dependencies as values
    // through DependencyValue, which tests no classes: the one class test is made when a
    // dependency is added.
    KivDependenciesAndFunction m_computation;
    // A byte each, beside the marks below.
    EvalMoment m_computedMoment = EvalMoment::NotDefined;
    EvalMoment m_effectiveMoment = EvalMoment::NotDefined;
    // Marks of a few states each, a byte apiece where evaluation reads them: evaluated (0, 1), the
    // circular check's mark (-1 and 0 unvisited, 1 on the path, 2 finished); then under way, in a
    // byte with the step-order bit.
    std::int8_t m_evaluated = 0;
    std::int8_t m_circularMark = -1;
    bool m_evaluating : 1 = false;
    // Set once a handler's step order took the value: the steps of that handler reset its mark
    // without counting a mark reset (GetMarkResetStamp). Stays set.
    bool m_resetBySteps : 1 = false;
    // The declared shape by its number among the declared shapes of the process (0 the undefined
    // shape), kKeptApart when it is kept apart.
    std::uint8_t m_declaredShapeNumber = 0;
    // The place of the computed source in the dependencies when m_hasComputedSource is set;
    // kKeptApart when it is kept apart.
    std::uint8_t m_computedSourceIndex = 0;
    // Dependencies looked up (CheckInitDemand).
    std::uint8_t m_dependenciesLookedUp : 1 = 0;
    std::uint8_t m_computingMoment : 1 = 0;
    // Set once a dependency that is no value was added: the rare parts then list the dependencies
    // as values.
    std::uint8_t m_mixedDependencies : 1 = 0;
    // Set when the circular-chain check first counted a visit to the value.
    std::uint8_t m_chainVisited : 1 = 0;
    // Set once a dependency with an evaluation function was added; stays set.
    std::uint8_t m_hasComputedSource : 1 = 0;
    std::uint8_t m_classificationMark : 2 = 0;
    // Set while Set Value's data is kept (the rare parts' savedData).
    std::uint8_t m_wasSet : 1 = 0;
};

// Appends "[" decimal "]" for each of the first n integers.
void AppendSubscripts(std::string& text, const std::int32_t* subscripts, int n);
