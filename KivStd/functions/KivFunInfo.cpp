/*
 * Answers questions about the object or data behind an argument with three overload templates.
 * ObjectTextOverload gives names and class names, ShapeOverload gives rank, count and sizes, and
 * KivMonoFunFilePathOf gives parts of file names. Each template takes a small policy struct that
 * supplies the one step in which its functions differ, so a new function of a family needs a
 * struct and a constructor. The first two are registered for each kind of data, the third for file
 * values only.
 */
#include "KivStd/functions/KivFunInfo.h"

#include "KivStd/functions/KivMonoFunTextOf.h"
#include "KivStd/functions/OverloadPerKind.h"
#include "Kivlang/KivRuntimeClass.h"

namespace {

// The texts of NameOf, CompleteNameOf and ClassNameOf: of an object (or of a pointer to none),
// of data that names no value, and of several pointers.
struct NameText {
    static std::string Of(const KivObject* object) {
        // No object gives the empty text, not kNone, which stands for data that names no value.
        return object != nullptr ? object->GetName().GetString() : std::string();
    }
    static constexpr const char* kNone = "<NO NAME AVAILABLE FOR THIS EXPRESSION>";
    static constexpr const char* kMultiple = "<MULTIPLE NAMES AVAILABLE FOR THIS EXPRESSION>";
};

struct CompleteNameText {
    // A null pointer is passed on untested, since GetCompleteName is static and takes the object
    // as its argument.
    static std::string Of(const KivObject* object) { return KivObject::GetCompleteName(object); }
    static constexpr const char* kNone = NameText::kNone;
    static constexpr const char* kMultiple = NameText::kMultiple;
};

struct ClassNameText {
    static constexpr const char* kNone = "<NO CLASS NAME AVAILABLE FOR THIS EXPRESSION>";
    static constexpr const char* kMultiple = "<MULTIPLE CLASS NAMES AVAILABLE FOR THIS EXPRESSION>";
    static std::string Of(const KivObject* object) {
        // Here a missing object and an object without a runtime class both give kNone, unlike
        // NameText, where a missing object gives an empty text.
        const KivRuntimeClass* runtimeClass = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
        return runtimeClass != nullptr ? runtimeClass->GetClassName() : kNone;
    }
};

// The overload of NameOf, CompleteNameOf or ClassNameOf for an argument of class T.
template <typename Text> struct ObjectTextOverload {
    // The template is nested so that ObjectTextOverload<Text>::Of has the argument class as its
    // only parameter, the form that CreateOverloadPerKind is given below.
    template <typename T> class Of : public KivMonoFunTextOf<T> {
    public:
        using KivMonoFunTextOf<T>::KivMonoFunTextOf;

        KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&,
                           const KivArgumentList& arguments) override {
            // DescribeNamedObject gets the policy's function and its two fixed texts, so the
            // choice between one object, none and several is made in one place for all three
            // functions. `this->` is needed because the base class depends on T.
            return this->SetResult(
                this->DescribeNamedObject(*arguments[0], &Text::Of, Text::kNone, Text::kMultiple));
        }
    };
};

// The overload of DimOf, NumElemOf or SizesOf: Shape::Write writes the result from the
// argument's shape.
template <typename Shape> struct ShapeOverload {
    // Nested for the same reason as ObjectTextOverload::Of: only T is left open for
    // CreateOverloadPerKind.
    template <typename T> class Of : public KivMonoFunction {
    public:
        Of(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
            : KivMonoFunction(owner, name, std::move(spec)),
              m_return(CreateReturnObject<typename Shape::Result>(EvalMoment::NotDefined)) {
            CreateArgument<T>("Arg");
        }

        KivValue* GetReturnObject() override { return m_return; }

        KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&,
                           const KivArgumentList& arguments) override {
            // Only the shape is read, not the elements, so the code is the same for each kind of
            // argument. The result is passed unsized; a policy with an array result must size it
            // itself, as Sizes does.
            Shape::Write(*arguments[0]->GetDimensions(), m_return->Data());
            return m_return;
        }

    private:
        typename Shape::Result* m_return;
    };
};

struct Rank {
    using Result = KivIntVar;
    // The result is a single integer, so element 0 is written without setting dimensions. A 2×3
    // argument gives 2.
    static void Write(const ADimensions& shape, AIntData& result) { result[0] = shape.GetRank(); }
};

struct Count {
    using Result = KivIntVar;
    // A 2×3 argument gives 6.
    static void Write(const ADimensions& shape, AIntData& result) { result[0] = shape.GetCount(); }
};

struct Sizes {
    using Result = KivIntArray;
    static void Write(const ADimensions& shape, AIntData& result) {
        if (shape.GetRank() == 0) {
            // A single value: 1; data without a shape: 0 (the number of its elements).
            result.SetDimensions(std::vector<std::int32_t>{});
            // The empty size list set above makes the result a single integer, not an array of
            // length one.
            result[0] = shape.GetCount();
            return;
        }
        // One element per dimension: a 2×3 argument gives a result of length 2 holding 2 and 3.
        // The dimensions are set first so that the loop has elements to write.
        result.SetDimensions(std::vector<std::int32_t>{shape.GetRank()});
        for (int i = 0; i < shape.GetRank(); ++i)
            result[i] = shape.GetSize(i);
    }
};

// The overload of a file-path function: Part picks the part of each file name.
template <typename Part> class KivMonoFunFilePathOf : public KivMonoFunction {
public:
    KivMonoFunFilePathOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivString>(EvalMoment::NotDefined)) {
        // Declaring the argument as KivFile is what the unchecked cast to AFileData in Evaluate
        // relies on.
        CreateArgument<KivFile>("Arg");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        const auto& files = static_cast<const AFileData&>(*arguments[0]);
        AStringData& result = m_return->Data();
        // The result takes the shape of the argument before the loop, so both can be walked with
        // the same flat index. An argument without elements skips the loop.
        result.SetShape(files.GetDimensions());
        for (int i = 0; i < files.GetCount(); ++i)
            result[i] = Part::Of(files[i]);
        return m_return;
    }

private:
    KivString* m_return;
};

// This and the next three structs share one signature, which KivMonoFunFilePathOf calls for each
// file. Each returns a reference to a field of the file's data, so the text must be copied while
// that data exists; the assignment in Evaluate does so.
struct FilePart {
    static const ACollectedStr& Of(const TFileData& file) { return file.filePart; }
};
struct RelativePart {
    static const ACollectedStr& Of(const TFileData& file) { return file.relativeName; }
};
struct CompletePart {
    static const ACollectedStr& Of(const TFileData& file) { return file.fullPath; }
};
struct ReferencePart {
    static const ACollectedStr& Of(const TFileData& file) { return file.baseFolder; }
};

} // namespace

KivFunNameOf::KivFunNameOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    // The name functions differ only in the policy struct passed here.
    CreateOverloadPerKind<ObjectTextOverload<NameText>::Of>(this);
}

KivFunCompleteNameOf::KivFunCompleteNameOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<ObjectTextOverload<CompleteNameText>::Of>(this);
}

KivFunClassNameOf::KivFunClassNameOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<ObjectTextOverload<ClassNameText>::Of>(this);
}

KivFunDimOf::KivFunDimOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    // Rank, Sizes and Count also choose the class of the result through their Result type: an
    // array for Sizes, a single integer for the other two.
    CreateOverloadPerKind<ShapeOverload<Rank>::Of>(this);
}

KivFunSizesOf::KivFunSizesOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<ShapeOverload<Sizes>::Of>(this);
}

KivFunNumElemOf::KivFunNumElemOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<ShapeOverload<Count>::Of>(this);
}

KivFunFilePathNameOf::KivFunFilePathNameOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    // The four file-path functions each have this one overload and differ only in the part they
    // select.
    CreateOverload<KivMonoFunFilePathOf<FilePart>>(this, "Function");
}

KivFunFilePathRelativeOf::KivFunFilePathRelativeOf(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunFilePathOf<RelativePart>>(this, "Function");
}

KivFunFilePathCompleteOf::KivFunFilePathCompleteOf(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunFilePathOf<CompletePart>>(this, "Function");
}

KivFunFilePathReferenceOf::KivFunFilePathReferenceOf(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunFilePathOf<ReferencePart>>(this, "Function");
}
