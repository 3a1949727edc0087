// The class descriptors and factories of the object-tree classes, written as the class-table
// generator writes them from their rows of Kivlang/data/classes.csv. This unit goes when those
// rows name the headers of these classes and the generated Kivlang table takes over.

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRefObject.h"

#include <typeinfo>

namespace {
// The base class is given as the address of its GetRuntimeClass function, not as a finished
// record. This lets the descriptor be constexpr, and the base is looked up only when the function
// is called. No factory is entered for this class.
constexpr KivClassInfo kKivObjectTreeElementInfo{"KivObjectTreeElement",
                                                 KivClassKind::Unlisted,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 &KivObjectGeneral::GetRuntimeClass,
                                                 "",
                                                 false,
                                                 false,
                                                 false,
                                                 nullptr};
// The class has a factory although its kind is Abstract; it stands in the second factory field
// only, and the first stays null. References are made by CreateReferenceObjectAlt here, where
// KivFolder uses CreateReferenceObject.
constexpr KivClassInfo kKivObjectInfo{"KivObject",
                                      KivClassKind::Abstract,
                                      nullptr,
                                      &KivObject::CreateObject,
                                      &KivRefObject::CreateReferenceObjectAlt,
                                      &KivObjectTreeElement::GetRuntimeClass,
                                      "",
                                      false,
                                      false,
                                      false,
                                      nullptr};
// Has its own factory but no function that makes references to it.
constexpr KivClassInfo kKivRealObjectInfo{"KivRealObject",
                                          KivClassKind::Hidden,
                                          nullptr,
                                          &KivRealObject::CreateObject,
                                          nullptr,
                                          &KivObject::GetRuntimeClass,
                                          "",
                                          false,
                                          false,
                                          false,
                                          nullptr};
// No factory is entered here: the functions of KivRefObject that make references are listed in the
// descriptors of KivObject and KivFolder instead.
constexpr KivClassInfo kKivRefObjectInfo{"KivRefObject",
                                         KivClassKind::Hidden,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         &KivObject::GetRuntimeClass,
                                         "",
                                         false,
                                         false,
                                         false,
                                         nullptr};
// The one Creatable class of this table, and the one with the same factory in both fields. Its
// base chain runs through KivRealObject, KivObject and KivObjectTreeElement to KivObjectGeneral.
constexpr KivClassInfo kKivFolderInfo{"KivFolder",
                                      KivClassKind::Creatable,
                                      &KivFolder::CreateObject,
                                      &KivFolder::CreateObject,
                                      &KivRefObject::CreateReferenceObject,
                                      &KivRealObject::GetRuntimeClass,
                                      "",
                                      false,
                                      false,
                                      false,
                                      nullptr};
} // namespace

// Each class is paired with its descriptor by hand, so a class added above needs its line here
// too.
KIV_DEFINE_RUNTIME_CLASS(KivObjectTreeElement, kKivObjectTreeElementInfo)
KIV_DEFINE_RUNTIME_CLASS(KivObject, kKivObjectInfo)
KIV_DEFINE_RUNTIME_CLASS(KivRealObject, kKivRealObjectInfo)
KIV_DEFINE_RUNTIME_CLASS(KivRefObject, kKivRefObjectInfo)
KIV_DEFINE_RUNTIME_CLASS(KivFolder, kKivFolderInfo)

KivObject* KivObject::CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    // The runtime class is set after the constructor has returned, so the object ends with the
    // class of this factory whatever the constructors did before.
    auto* object = new KivObject(owner, name, spec);
    object->SetRuntimeClass(KivObject::GetRuntimeClass());
    return object;
}

// The same two steps as for KivObject. The class set must be the class constructed, because checks
// such as IsDerivedFrom go by the runtime class and not by the C++ type.
KivObject* KivRealObject::CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new KivRealObject(owner, name, spec);
    object->SetRuntimeClass(KivRealObject::GetRuntimeClass());
    return object;
}

// Entered twice in kKivFolderInfo, so a change here affects both ways of creating a folder.
KivObject* KivFolder::CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new KivFolder(owner, name, spec);
    object->SetRuntimeClass(KivFolder::GetRuntimeClass());
    return object;
}
