#pragma once
// IKivano::IAData: the typed, shaped data array as function-extension libraries see it.
// The order of the operations is the interface's binary layout and must not change.

#include <cstdint>

class ACollectedStr;
class KivEnumState;
struct TFileData;
struct TObjectPtrData;

namespace IKivano {

// Result codes of the element operations.
enum IADataResult : int {
    IADataDone = 0,
    IADataShapeNotFixed = -4,
    IADataWrongSubscriptCount = -6,
    IADataIndexOutOfRange = -7,
    IADataTypeNotSupported = -8,
};

// Plug-in type codes.
enum IADataPlugInType : int { PlugInDouble = 0, PlugInInt = 1, PlugInString = 2, PlugInOther = 3 };

class IAData {
public:
    virtual int GetRank() const = 0;
    virtual int GetCount() const = 0;
    virtual int GetSize(int i) const = 0;
    virtual int FlatIndex(int i, int j, int k, int l) const = 0;
    virtual int FlatIndex(int i, int j, int k) const = 0;
    virtual int FlatIndex(int i, int j) const = 0;
    virtual int FlatIndex(int i) const = 0;
    virtual int GetString(const char** text, int i) const = 0;
    virtual int GetInt(int* value, int i) const = 0;
    virtual int GetDouble(double* value, int i) const = 0;
    virtual int SetString(const char* text, int i) = 0;
    virtual int SetInt(int value, int i) = 0;
    virtual int SetDouble(double value, int i) = 0;
    virtual int GetPlugInType() const = 0;
    virtual KivEnumState** EnumElements() = 0;
    virtual double* DoubleElements() = 0;
    virtual const double* DoubleElements() const = 0;
    virtual int32_t* IntElements() = 0;
    virtual const int32_t* IntElements() const = 0;
    virtual TFileData* FileElements() = 0;
    virtual const TFileData* FileElements() const = 0;
    virtual TObjectPtrData* ObjectPtrElements() = 0;
    virtual const TObjectPtrData* ObjectPtrElements() const = 0;
    virtual ACollectedStr* StringElements() = 0;
    virtual ~IAData() = default;
};

// The program's common implementation base of the interface.
class ADataBaseImpl : public IAData {};

} // namespace IKivano
