#pragma once
// IKivano::IKivObject and IKivano::I2KivObject: a model object as function-extension libraries
// and plug-ins see it. An extension never touches Kivano's objects directly; it asks an object
// for its name, complete name and class, walks a folder's members, follows a reference, and
// reads or writes a value's data as an IKivano::IAData array:
//
//   IKivano::IAData* data = nullptr;
//   if (value->GetData(&data) == 0) {      // a copy of the value's data, owned by the caller
//       data->SetDouble(2.0, 0);
//       value->SetData(data);              // the value takes a copy
//       IKivano_ReleaseIAData(data);
//   }
//
// While an operation runs, SuspendAndGetData pauses it at its next safe point and hands out the
// data, and SetDataAndResume writes the data back and lets the operation go on.
//
// Integer results: 0 done, -1 the adaptor stands for no object, -4 the array's shape is not
// fixed, -8 the operation is not supported by this kind of object. Texts and objects come back
// null in the same cases. Texts stay valid until the process ends. The order of the operations
// is the interface's binary layout and must not change.

namespace IKivano {

class IAData;

class IKivObject {
public:
    virtual const char* GetName() = 0;
    // The dotted complete name ("Main.Model.Seg1").
    virtual const char* GetCompleteName() = 0;
    virtual const char* GetClassName() = 0;
    // Whether the object's class is the named class or derives from it.
    virtual bool IsKindOf(const char* className) = 0;
    // Folders: the number of members, and a member by index or by (dotted) name.
    virtual int GetMemberCount() = 0;
    virtual IKivObject* GetMemberAt(int index) = 0;
    virtual IKivObject* GetMemberByName(const char* name) = 0;
    // Values: a new copy of the data into `*data` (an array already there is destroyed first),
    // and setting the value from an array that stays the caller's.
    virtual int GetData(IAData** data) = 0;
    virtual int SetData(const IAData* data) = 0;
    // References: the object referred to.
    virtual IKivObject* GetTarget() = 0;

protected:
    ~IKivObject() = default;
};

class I2KivObject : public IKivObject {
public:
    // Pauses the running operation and answers a copy of the value's data (the caller's), or
    // null when the object is no value or the operation could not be paused.
    virtual IAData* SuspendAndGetData() = 0;
    // Sets the value from `*data` when a change may be made now, releases the array and clears
    // the pointer, and lets the paused operation go on; true when the value took the data.
    virtual bool SetDataAndResume(IAData** data) = 0;

protected:
    ~I2KivObject() = default;
};

} // namespace IKivano
