#pragma once
// IIKivObject: the adaptor through which extensions and plug-ins see one model object (see
// IKivObject.h). Every object has at most one adaptor, owns it and deletes it with itself, so an
// adaptor never outlives its object. This base answers what every object has (names, class, the
// class test) and the pause-and-write operations; folders, values and references have adaptors
// of their own kind (IIKivFolder, IIKivValue, IIKivRefObject) that fill in their operations.
// Every operation this base does not support answers -8 or null.
//
// The adaptors lock nothing: the caller makes sure that the model may be touched, except in
// SuspendAndGetData and SetDataAndResume, which pause and resume the worker's running job.

#include "Kivlang/IKivObject.h"

class KivObject;
class AData;

class IIKivObject : public IKivano::I2KivObject {
public:
    explicit IIKivObject(KivObject* object) : m_object(object) {}
    IIKivObject(const IIKivObject&) = delete;
    IIKivObject& operator=(const IIKivObject&) = delete;
    virtual ~IIKivObject() = default;

    // The object an adaptor stands for; null for a null adaptor.
    static KivObject* GetObject(const IKivano::IKivObject* adaptor);

    const char* GetName() override;
    const char* GetCompleteName() override;
    const char* GetClassName() override;
    bool IsKindOf(const char* className) override;
    int GetMemberCount() override { return -1; }
    IKivano::IKivObject* GetMemberAt(int index) override { return nullptr; }
    IKivano::IKivObject* GetMemberByName(const char* name) override { return nullptr; }
    int GetData(IKivano::IAData** data) override { return -8; }
    int SetData(const IKivano::IAData* data) override { return -8; }
    IKivano::IKivObject* GetTarget() override { return nullptr; }
    IKivano::IAData* SuspendAndGetData() override;
    bool SetDataAndResume(IKivano::IAData** data) override;

protected:
    KivObject* Object() const { return m_object; }
    // A new copy of the data of the value `object` (which must be a value); null without data.
    static IKivano::IAData* CopyValueData(KivObject& object);

private:
    KivObject* m_object; // not owned: the object owns its adaptor
};
