/*
 * Answers questions about a model object and lets a caller change a value while the worker's job
 * is paused. The queries give null or false when the adaptor has no object. SuspendAndGetData and
 * SetDataAndResume form a pair: the first enters the engine's critical section and hands out a
 * copy, the second writes the array back, releases it and leaves the section.
 */
#include "Kivlang/IIKivObject.h"

#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/IKivanoDataExports.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/Parser/AData.h"

KivObject* IIKivObject::GetObject(const IKivano::IKivObject* adaptor) {
    // The downcast is unchecked, so an adaptor passed in must really be an IIKivObject.
    return adaptor != nullptr ? static_cast<const IIKivObject*>(adaptor)->m_object : nullptr;
}

const char* IIKivObject::GetName() {
    return m_object != nullptr ? m_object->GetName().GetString() : nullptr;
}

const char* IIKivObject::GetCompleteName() {
    if (m_object == nullptr)
        return nullptr;
    // Interned, so that the text outlives the object.
    return ACollectedStr::Collect(KivObject::GetCompleteName(m_object).c_str()).GetString();
}

const char* IIKivObject::GetClassName() {
    if (m_object == nullptr)
        return nullptr;
    const KivRuntimeClass* runtimeClass = m_object->GetDynamicRuntimeClass();
    return runtimeClass != nullptr ? runtimeClass->GetClassName().c_str() : nullptr;
}

bool IIKivObject::IsKindOf(const char* className) {
    if (m_object == nullptr || className == nullptr)
        return false;
    return m_object->IsDerivedFromName(ACollectedStr::Collect(className));
}

IKivano::IAData* IIKivObject::CopyValueData(KivObject& object) {
    return static_cast<KivValue&>(object).NewDataCopy().release();
}

IKivano::IAData* IIKivObject::SuspendAndGetData() {
    // Objects that are no values are turned away before the pause, so nothing is left to resume.
    if (m_object == nullptr || !m_object->IsValue())
        return nullptr;
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    if (engine == nullptr || !engine->EnterCriticalSection())
        return nullptr;
    // The job stays paused until SetDataAndResume.
    return CopyValueData(*m_object);
}

bool IIKivObject::SetDataAndResume(IKivano::IAData** data) {
    IKivano::I2KivanoApp* engine = IKivano::I2KivanoApp::Instance();
    bool done = false;
    if (engine != nullptr && engine->MayLeaveCriticalSection() && m_object != nullptr &&
        m_object->IsValue() && data != nullptr) {
        const auto* array = dynamic_cast<const AData*>(*data);
        done = array != nullptr && static_cast<KivValue*>(m_object)->SetValue(array, false) == 0;
    }
    // The array is consumed even when the write was refused, so the caller must not release it
    // again.
    if (data != nullptr) {
        IKivano_ReleaseIAData(*data);
        *data = nullptr;
    }
    if (engine != nullptr)
        engine->LeaveCriticalSection();
    return done;
}
