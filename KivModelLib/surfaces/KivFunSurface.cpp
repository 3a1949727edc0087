/*
 * Answers requests for surface points in two ways: by reading an STL file through VTK, or by
 * copying vertices from the mesh that the function's owner holds. The function classes register an
 * overload each, and the overload objects in the unnamed namespace do the work when they are
 * evaluated, checking indices before they touch the result. The STL functions share no state, as
 * the file is read again at each evaluation. The owner-based function keeps a counter that links
 * the owner's mesh changes to the expressions that use it, so an owner has to hand over a value to
 * follow.
 */
#include "KivModelLib/surfaces/KivFunSurface.h"

#include "KivModelLib/surfaces/KivSurfFile.h"
#include "KivModelLib/surfaces/SurfaceMeshSource.h"
#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "RUzod/geometry/KivSurfFile.h"

#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkSTLReader.h>
#include <vtkSmartPointer.h>

#include <boost/numeric/conversion/cast.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The points of the STL file named by the first element of the file argument, read with point
// merging as asked; a missing file is refused.
vtkSmartPointer<vtkPolyData> ReadSTLPoints(KivFunction& function, const AUsrIO::CallPlace& call,
                                           const AData& fileArgument, const AData& mergeArgument) {
    // An argument without elements gives an empty path, which is refused below just like a name
    // that is not on disk.
    auto& files = const_cast<AFileData&>(static_cast<const AFileData&>(fileArgument));
    const std::string path(files.GetCount() > 0 ? files.GetFileName(0).GetView() : std::string_view());
    std::error_code ec;
    // The error_code overload does not throw: when the status query itself fails, exists returns
    // false and the file is reported as not found.
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec))
        RaiseFatal(AErrorInFunction_General(
            &function, call, ("\"" + path + "\" could not be found, please check the file path.").c_str(), 0,
            nullptr));
    vtkNew<vtkSTLReader> reader;
    reader->SetFileName(path.c_str());
    const auto& merge = static_cast<const AIntData&>(mergeArgument);
    // The flag is set explicitly in both cases because VTK's reader merges by default. An empty
    // argument counts as 0, and a value other than 0 turns merging on.
    reader->SetMerging(merge.GetCount() > 0 && merge[0] != 0 ? 1 : 0);
    reader->Update();
    // The smart pointer takes its own reference, so the points outlive the reader, which is
    // destroyed on return.
    vtkSmartPointer<vtkPolyData> output = reader->GetOutput();
    return output;
}

// Checks every index against the point count u; the texts name the array as `arrayName`.
void CheckIndices(KivFunction& function, const AUsrIO::CallPlace& call, const AIntData& indices,
                  std::int64_t u, const char* arrayName) {
    // Callers run this before they read a point, since the copying loops index without checks of
    // their own. With u = 8, indices 0 to 7 pass, while -1 and 8 are refused. An empty index array
    // passes.
    for (int i = 0; i < indices.GetCount(); ++i) {
        const std::int32_t value = indices[i];
        if (value < 0)
            RaiseFatal(AErrorInFunction_General(
                &function, call,
                ("Negative indices are not allowed in the " + std::string(arrayName) + " (" +
                 std::to_string(value) + ", check requested index number: " + std::to_string(i) + ")!")
                    .c_str(),
                0, nullptr));
        if (value >= u)
            RaiseFatal(AErrorInFunction_General(
                &function, call,
                ("Vertex index should not exceed the total number of vertices (" + std::to_string(value) +
                 ", allowed indices: 0 to " + std::to_string(u - 1) + ")!")
                    .c_str(),
                0, nullptr));
    }
}

// Counts the points of an STL file. A cube of 12 triangles gives 36 without merging, three corners
// per triangle, and 8 with merging.
class KivMonoFunSurfSTLSize : public KivMonoFunction {
public:
    KivMonoFunSurfSTLSize(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivInt>(EvalMoment::NotDefined)) {
        CreateArgument<KivFileVar>("STLFile");
        CreateArgument<KivInt>("MergeOnOff");
        // The shape is fixed at [1] here already, so it is known before the first evaluation.
        m_return->GetData()->SetDimensions(std::vector<std::int32_t>{1});
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        AData& result = *m_return->GetData();
        result.SetDimensions(std::vector<std::int32_t>{1});
        const auto points = ReadSTLPoints(function, call, *arguments[0], *arguments[1]);
        // VTK counts in a wider type. numeric_cast throws when the count does not fit 32 bits,
        // where a plain cast would hand on a wrong number.
        static_cast<AIntData&>(result)[0] = boost::numeric_cast<std::int32_t>(points->GetNumberOfPoints());
        return m_return;
    }

private:
    KivInt* m_return;
};

// Picks points of an STL file by index. The merge flag decides the numbering, so indices have to
// come from a count or list made with the same flag.
class KivMonoFunSurfSTLVertices : public KivMonoFunction {
public:
    KivMonoFunSurfSTLVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivFloat>(EvalMoment::NotDefined)) {
        CreateArgument<KivFileVar>("STLFile");
        CreateArgument<KivInt>("Indices");
        CreateArgument<KivInt>("MergeOnOff");
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const auto points = ReadSTLPoints(function, call, *arguments[0], *arguments[2]);
        const auto& indices = static_cast<const AIntData&>(*arguments[1]);
        // Checked before the result is resized and before GetPoint, which does no range check.
        CheckIndices(function, call, indices, points->GetNumberOfPoints(), "vertex number array");
        // The result keeps the layout of the indices and adds the coordinates as last dimension:
        // indices of shape [2, 4] give [2, 4, 3], and the 8 indices fill 24 values.
        std::vector<std::int32_t> shape = indices.GetDimensions()->SizeVector();
        shape.push_back(3);
        AData& result = *m_return->GetData();
        result.SetDimensions(shape);
        auto& values = static_cast<AFloatData&>(result);
        // The indices are walked flat, whatever their shape. Element i fills values 3i to 3i + 2,
        // so the third index (i = 2) fills 6, 7 and 8.
        for (int i = 0; i < indices.GetCount(); ++i) {
            double p[3];
            points->GetPoint(indices[i], p);
            for (int k = 0; k < 3; ++k)
                values[3 * i + k] = p[k];
        }
        return m_return;
    }

private:
    KivFloat* m_return;
};

// Reads from the mesh in memory instead of a file. The mesh is looked up anew at each evaluation,
// because an owner may exchange the object it holds.
class KivMonoFunSurfVertices : public KivMonoFunction {
public:
    KivMonoFunSurfVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivFloat>(EvalMoment::DesignVar)) {
        CreateArgument<KivInt>("Indices");
        // Starts as 0 by 3, so an evaluation that finds no surface returns an empty list of points
        // as long as nothing has been filled in.
        m_return->GetData()->SetDimensions(std::vector<std::int32_t>{0, 3});
    }

    KivValue* GetReturnObject() override { return m_return; }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        RUzod::CKivSurfFile* surface = KivFunSurfVertices::SurfaceOf(function.GetOwner());
        // Without a surface the return object goes back as it stands, with neither the indices
        // checked nor the shape changed.
        if (surface == nullptr)
            return m_return;
        const auto& indices = static_cast<const AIntData&>(*arguments[0]);
        CheckIndices(function, call, indices, surface->GetNumVertices(), "vertex indices array");
        std::vector<std::int32_t> shape = indices.GetDimensions()->SizeVector();
        shape.push_back(3);
        AData& result = *m_return->GetData();
        result.SetDimensions(shape);
        auto& values = static_cast<AFloatData&>(result);
        const double* vertices = surface->GetVertices();
        // The vertices lie flat as x, y, z triples, so vertex 5 is read from elements 15, 16 and
        // 17.
        for (int i = 0; i < indices.GetCount(); ++i)
            for (int k = 0; k < 3; ++k)
                values[3 * i + k] = vertices[3 * indices[i] + k];
        return m_return;
    }

private:
    KivFloat* m_return;
};

} // namespace

// Builds the chain that triggers a new evaluation: this function depends on UpdFun, and UpdFun on
// whatever value the owner passes to one of the Follow methods.
KivFunSurfVertices::KivFunSurfVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)),
      m_updFun(KivIntVar::CreateMember(this, "UpdFun", InitDemand::Denied, EvalMoment::DesignVar,
                                       AccessLevel::System)) {
    CreateOverload<KivMonoFunSurfVertices>(this, "Function");
    // Only objects that hold a mesh answer it: surface files, and STL surfaces and surface
    // drawings, which make it their member and are found by their class name in the library
    // registry.
    GetAcceptedOwners().Add(KivSurfFile::GetRuntimeClass(), true);
    // A class name the registry does not know is skipped silently, so these classes have to be
    // registered before the function object is made for them to be accepted.
    for (const char* className : {"KivSurfSTL", "KivDrawSurf"})
        if (const KivRuntimeClass* owner = ALibraryRegistry::Instance().FindDeclarable(className))
            GetAcceptedOwners().Add(owner, true);
    m_updFun->Data()[0] = 0;
    m_updFun->SetEvaluationFunction(this, &KivFunSurfVertices::CountUpdate);
    AddExtraDependency(m_updFun);
    SetEvaluationMoment(EvalMoment::DesignVar);
}

// The number itself carries no meaning; what matters is that it changes, which marks the dependent
// expressions as outdated.
void KivFunSurfVertices::CountUpdate() {
    ++m_updFun->Data()[0];
}

void KivFunSurfVertices::FollowOwnerValue(KivValue* value) {
    m_updFun->AddValueDependency(value);
}

// The counter and the function are moved to RuntimeVar together. If one stayed at DesignVar, the
// function would not follow a mesh that changes during the analysis.
void KivFunSurfVertices::FollowOwnerValueAtRuntime(KivValue* value) {
    m_updFun->GetMemberSpec().SetEvalMoment(EvalMoment::RuntimeVar);
    SetEvaluationMoment(EvalMoment::RuntimeVar);
    m_updFun->AddValueDependency(value);
}

// The interface is asked first, so an owner that implements it decides itself which mesh is
// current. A surface file gives its entry 0, which is null while that entry is not loaded.
RUzod::CKivSurfFile* KivFunSurfVertices::SurfaceOf(KivObject* owner) {
    if (auto* source = dynamic_cast<SurfaceMeshSource*>(owner))
        return source->GetCurrentMesh();
    if (auto* file = dynamic_cast<KivSurfFile*>(owner))
        return file->GetMesh(0);
    return nullptr;
}

// No counter and no owner restriction are set up here or in the next constructor: the result comes
// from the arguments and the file alone.
KivFunSurfSTLSize::KivFunSurfSTLSize(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunSurfSTLSize>(this, "Function");
}

KivFunSurfSTLVertices::KivFunSurfSTLVertices(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunSurfSTLVertices>(this, "Function");
}
