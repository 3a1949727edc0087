// The adaptors through which extensions see model objects: the kind each object gets, names and
// class tests, members of folders, targets of references, reading and writing values through
// the data interface, and pausing a running job to write a value.

#include "Kivlang/IIKivObject.h"

#include "Kivlang/AWorkerControl.h"
#include "Kivlang/IIKivFolder.h"
#include "Kivlang/IIKivRefObject.h"
#include "Kivlang/IIKivValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "LoadTestSupport.h"
#include "ObjectTreeTestSupport.h"
#include "WorkerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace objtreetest;

namespace {

constexpr std::int32_t kVec3[] = {3, -2};

MemberSpec SettableSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
}

// A real-number array that notes when it is destroyed.
class WatchedData : public AFloatData {
public:
    explicit WatchedData(bool* destroyed) : m_destroyed(destroyed) { SetVectorSize(3); }
    ~WatchedData() override { *m_destroyed = true; }

private:
    bool* m_destroyed;
};

double Element(const IKivano::IAData* data, int i) {
    double number = -1.0;
    EXPECT_EQ(data->GetDouble(&number, i), IKivano::IADataDone);
    return number;
}

// Main = { F = { v = {1, 2, 3} (settable); n (Const) }; R -> F; U (an unlinked reference) }
class AdaptorTest : public testing::Test {
protected:
    void SetUp() override {
        KivFloat::GetRuntimeClass();
        KivInt::GetRuntimeClass();
        root = MakeRoot("Main");
        folder = MakeFolder(root.get(), "F");
        v = Stamp(new KivFloat(folder, Name("v"), SettableSpec(), kVec3));
        for (int i = 0; i < 3; ++i)
            v->SetFloatElement(i + 1.0, i);
        n = Stamp(new KivInt(folder, Name("n"), OptionalSpec()));
        reference = MakeReference(root.get(), "R", folder);
        unlinked = new KivRefObject(root.get(), Name("U"), DeclaredSpec(), KivFolder::GetRuntimeClass());
        root->CreatePluginAdaptors();
    }

    std::unique_ptr<KivFolder> root;
    KivFolder* folder = nullptr;
    KivFloat* v = nullptr;
    KivInt* n = nullptr;
    KivRefObject* reference = nullptr;
    KivRefObject* unlinked = nullptr;
};

} // namespace

TEST_F(AdaptorTest, EachKindOfObjectGetsItsAdaptorOnce) {
    IIKivObject* rootAdaptor = root->GetPluginAdaptor();
    EXPECT_NE(dynamic_cast<IIKivFolder*>(rootAdaptor), nullptr);
    EXPECT_NE(dynamic_cast<IIKivFolder*>(folder->GetPluginAdaptor()), nullptr);
    EXPECT_NE(dynamic_cast<IIKivValue*>(v->GetPluginAdaptor()), nullptr);
    EXPECT_NE(dynamic_cast<IIKivValue*>(n->GetPluginAdaptor()), nullptr);
    EXPECT_NE(dynamic_cast<IIKivRefObject*>(reference->GetPluginAdaptor()), nullptr);
    // Every request, and every later pass, keeps the adaptor.
    IIKivObject* valueAdaptor = v->GetPluginAdaptor();
    root->CreatePluginAdaptors();
    EXPECT_EQ(root->GetPluginAdaptor(), rootAdaptor);
    EXPECT_EQ(v->GetPluginAdaptor(), valueAdaptor);
    EXPECT_EQ(IIKivObject::GetObject(valueAdaptor), v);
    EXPECT_EQ(IIKivObject::GetObject(nullptr), nullptr);
}

TEST(Adaptors, AnObjectAskedBeforeThePassOrMadeAfterItKeepsAPlainAdaptor) {
    // Main = { F = { early; v }; } with `early` asked for its adaptor before the pass, and a value
    // and a folder added after it: only the pass gives an adaptor of the object's kind, whenever it
    // is first asked for, and an adaptor once handed out stays.
    KivFloat::GetRuntimeClass();
    auto root = MakeRoot("Main");
    KivFolder* folder = MakeFolder(root.get(), "F");
    KivFolder* early = MakeFolder(folder, "early");
    KivFloat* v = Stamp(new KivFloat(folder, Name("v"), OptionalSpec(), kVec3));
    IIKivObject* earlyAdaptor = early->GetPluginAdaptor();
    root->CreatePluginAdaptors();
    KivFloat* late = Stamp(new KivFloat(folder, Name("late"), OptionalSpec(), kVec3));
    KivFolder* lateFolder = MakeFolder(root.get(), "G");
    struct Case {
        KivObject* object;
        const char* name;
        bool plain;
    };
    const Case cases[] = {{early, "early", true}, {late, "late", true}, {lateFolder, "G", true},
                          {v, "v", false},        {folder, "F", false}, {root.get(), "Main", false}};
    for (const Case& c : cases) {
        IIKivObject* adaptor = c.object->GetPluginAdaptor();
        ASSERT_NE(adaptor, nullptr) << c.name;
        EXPECT_EQ(IIKivObject::GetObject(adaptor), c.object) << c.name;
        const bool ofKind =
            dynamic_cast<IIKivFolder*>(adaptor) != nullptr || dynamic_cast<IIKivValue*>(adaptor) != nullptr;
        EXPECT_EQ(ofKind, !c.plain) << c.name;
        EXPECT_EQ(c.object->GetPluginAdaptor(), adaptor) << c.name;
    }
    EXPECT_EQ(early->GetPluginAdaptor(), earlyAdaptor);
    // A second pass gives an object made since the first and not yet asked its adaptor of kind;
    // an adaptor handed out stays.
    IIKivObject* lateAdaptor = late->GetPluginAdaptor();
    KivFloat* after = Stamp(new KivFloat(folder, Name("after"), OptionalSpec(), kVec3));
    root->CreatePluginAdaptors();
    EXPECT_NE(dynamic_cast<IIKivValue*>(after->GetPluginAdaptor()), nullptr);
    EXPECT_EQ(late->GetPluginAdaptor(), lateAdaptor);
    EXPECT_EQ(dynamic_cast<IIKivValue*>(lateAdaptor), nullptr);
}

TEST_F(AdaptorTest, NamesClassesAndClassTests) {
    IKivano::IKivObject* adaptor = v->GetPluginAdaptor();
    EXPECT_STREQ(adaptor->GetName(), "v");
    EXPECT_STREQ(adaptor->GetCompleteName(), "Main.F.v");
    EXPECT_STREQ(adaptor->GetClassName(), "KivFloat");
    struct Case {
        const char* className;
        bool kind;
    };
    const Case cases[] = {{"KivFloat", true},   {"KivValue", true}, {"KivObject", true},
                          {"KivFolder", false}, {"KivInt", false},  {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(adaptor->IsKindOf(c.className), c.kind) << c.className;
    EXPECT_FALSE(adaptor->IsKindOf(nullptr));
    EXPECT_STREQ(folder->GetPluginAdaptor()->GetClassName(), "KivFolder");

    // The complete name stays readable after the object has gone.
    const char* name = n->GetPluginAdaptor()->GetCompleteName();
    delete n;
    EXPECT_STREQ(name, "Main.F.n");
}

TEST_F(AdaptorTest, FoldersHandOutTheirMembersByIndexAndName) {
    IKivano::IKivObject* adaptor = folder->GetPluginAdaptor();
    ASSERT_EQ(adaptor->GetMemberCount(), 2);
    EXPECT_EQ(adaptor->GetMemberAt(0), v->GetPluginAdaptor());
    EXPECT_EQ(adaptor->GetMemberAt(1), n->GetPluginAdaptor());
    for (int outside : {-1, 2, 100})
        EXPECT_EQ(adaptor->GetMemberAt(outside), nullptr) << outside;

    IKivano::IKivObject* top = root->GetPluginAdaptor();
    EXPECT_EQ(top->GetMemberByName("F"), adaptor);
    EXPECT_EQ(top->GetMemberByName("F.v"), v->GetPluginAdaptor());
    EXPECT_EQ(top->GetMemberByName("R.n"), n->GetPluginAdaptor()); // through the reference
    EXPECT_EQ(top->GetMemberByName("F.missing"), nullptr);
    EXPECT_EQ(top->GetMemberByName(nullptr), nullptr);

    // Values and references have no members.
    EXPECT_EQ(v->GetPluginAdaptor()->GetMemberCount(), -1);
    EXPECT_EQ(v->GetPluginAdaptor()->GetMemberAt(0), nullptr);
    EXPECT_EQ(reference->GetPluginAdaptor()->GetMemberByName("v"), nullptr);
}

TEST_F(AdaptorTest, ReferencesHandOutTheirTarget) {
    EXPECT_EQ(reference->GetPluginAdaptor()->GetTarget(), folder->GetPluginAdaptor());
    // Not linked yet, or linked to nothing (a target that is no folder).
    EXPECT_EQ(unlinked->GetPluginAdaptor()->GetTarget(), nullptr);
    unlinked->SetTarget(v);
    EXPECT_EQ(unlinked->GetPluginAdaptor()->GetTarget(), nullptr);
    // Other objects have no target.
    EXPECT_EQ(folder->GetPluginAdaptor()->GetTarget(), nullptr);
}

TEST_F(AdaptorTest, AnExtensionReadsAValueAndWritesItBack) {
    IKivano::IKivObject* adaptor = v->GetPluginAdaptor();
    IKivano::IAData* data = nullptr;
    ASSERT_EQ(adaptor->GetData(&data), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, v->GetData());
    EXPECT_EQ(data->GetRank(), 1);
    EXPECT_EQ(data->GetSize(0), 3);
    EXPECT_EQ(Element(data, 2), 3.0);

    // The extension changes its copy; the value does not see it until written back.
    ASSERT_EQ(data->SetDouble(30.0, 2), IKivano::IADataDone);
    EXPECT_EQ(Element(v->GetData(), 2), 3.0);
    EXPECT_EQ(adaptor->SetData(data), 0);
    EXPECT_EQ(Element(v->GetData(), 2), 30.0);
    EXPECT_TRUE(v->WasSet());
    // The array stays the extension's.
    EXPECT_EQ(Element(data, 2), 30.0);
    delete data;

    // Reset Value brings the value's own data back.
    v->ResetValue();
    EXPECT_EQ(Element(v->GetData(), 2), 3.0);
}

TEST_F(AdaptorTest, GetDataReplacesTheArrayItIsGiven) {
    IKivano::IKivObject* adaptor = v->GetPluginAdaptor();
    bool destroyed = false;
    IKivano::IAData* data = new WatchedData(&destroyed);
    IKivano::IAData* given = data;
    ASSERT_EQ(adaptor->GetData(&data), 0);
    EXPECT_TRUE(destroyed);
    EXPECT_NE(data, given);
    IKivano::IAData* second = nullptr;
    ASSERT_EQ(adaptor->GetData(&second), 0);
    EXPECT_NE(second, data);
    EXPECT_EQ(Element(second, 0), 1.0);
    delete data;
    delete second;
}

TEST_F(AdaptorTest, SetDataRefusesOpenShapesAndValuesThatMayNotBeSet) {
    IKivano::IKivObject* adaptor = v->GetPluginAdaptor();
    AFloatData open;
    open.SetDimensions(std::vector<std::int32_t>{-1});
    EXPECT_EQ(adaptor->SetData(&open), -4);
    EXPECT_FALSE(v->WasSet());
    EXPECT_EQ(Element(v->GetData(), 0), 1.0);

    // A value whose initialisation is denied may not be set: Set Value refuses.
    n->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    AIntData scalar;
    scalar.SetDimensions(std::vector<std::int32_t>{});
    EXPECT_EQ(n->GetPluginAdaptor()->SetData(&scalar), -9);
    EXPECT_FALSE(n->WasSet());
    // Data of the wrong shape does not fit.
    AFloatData two;
    two.SetVectorSize(2);
    EXPECT_EQ(adaptor->SetData(&two), -1);
    EXPECT_FALSE(v->WasSet());
}

TEST_F(AdaptorTest, ObjectsMadeAfterTheLoadPassGetAPlainAdaptor) {
    KivFolder* late = MakeFolder(root.get(), "Late");
    auto* lateValue = Stamp(new KivFloat(late, Name("w"), SettableSpec(), kVec3));
    for (IIKivObject* adaptor : {late->GetPluginAdaptor(), lateValue->GetPluginAdaptor()}) {
        EXPECT_EQ(dynamic_cast<IIKivFolder*>(adaptor), nullptr);
        EXPECT_EQ(dynamic_cast<IIKivValue*>(adaptor), nullptr);
        EXPECT_EQ(adaptor->GetMemberCount(), -1);
        EXPECT_EQ(adaptor->GetMemberAt(0), nullptr);
        EXPECT_EQ(adaptor->GetMemberByName("w"), nullptr);
        IKivano::IAData* data = nullptr;
        EXPECT_EQ(adaptor->GetData(&data), -8);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(adaptor->SetData(v->GetData()), -8);
        EXPECT_EQ(adaptor->GetTarget(), nullptr);
        // Names work for every kind.
        EXPECT_NE(adaptor->GetCompleteName(), nullptr);
    }
    EXPECT_STREQ(lateValue->GetPluginAdaptor()->GetCompleteName(), "Main.Late.w");
}

TEST_F(AdaptorTest, WithoutAWorkerNothingIsPausedAndTheArrayIsReleased) {
    ASSERT_EQ(IKivano::I2KivanoApp::Instance(), nullptr);
    EXPECT_EQ(v->GetPluginAdaptor()->SuspendAndGetData(), nullptr);
    bool destroyed = false;
    IKivano::IAData* data = new WatchedData(&destroyed);
    EXPECT_FALSE(v->GetPluginAdaptor()->SetDataAndResume(&data));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(v->WasSet());
}

TEST(AdaptorWithWorker, AJobIsPausedForTheExtensionAndGoesOnAfterItsWrite) {
    using namespace workertest;
    using namespace WorkerProtocol;
    NotificationRecorder ui;
    WorkerWithApp w;
    KivFloat* d = nullptr;
    // Made on the worker's thread while it loads the test model.
    w.app->onLoad = [&] {
        d = Stamp(new KivFloat(&w.app->GetMainFolder(), Name("d"), SettableSpec(), kVec3));
        d->SetFloatElement(1.0, 0);
        w.app->GetMainFolder().CreatePluginAdaptors();
    };
    w.worker.StartThread(ui.Callback());
    ASSERT_EQ(w.worker.LoadModelFile("/m/a.kiv", ""), 0);
    ASSERT_TRUE(ui.WaitFor(WorkerNotification::JobState | WorkerNotification::LoadEnd));
    ASSERT_TRUE(Eventually([&] { return w.worker.MayEnterCriticalSection(); }));
    ASSERT_NE(d, nullptr);
    IIKivObject* adaptor = d->GetPluginAdaptor();

    // A folder is no value: nothing is paused.
    IIKivObject* mainAdaptor = w.app->GetMainFolder().GetPluginAdaptor();
    EXPECT_EQ(mainAdaptor->SuspendAndGetData(), nullptr);
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);

    IKivano::IAData* data = adaptor->SuspendAndGetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateLocked);
    EXPECT_EQ(Element(data, 0), 1.0);
    ASSERT_EQ(data->SetDouble(4.5, 0), IKivano::IADataDone);
    EXPECT_TRUE(adaptor->SetDataAndResume(&data));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);
    EXPECT_EQ(Element(d->GetData(), 0), 4.5);
    EXPECT_TRUE(d->WasSet());

    // Writing through a folder's adaptor fails, but the array is released and the job resumed.
    IKivano::IAData* again = adaptor->SuspendAndGetData();
    ASSERT_NE(again, nullptr);
    delete again;
    bool destroyed = false;
    IKivano::IAData* other = new WatchedData(&destroyed);
    EXPECT_FALSE(mainAdaptor->SetDataAndResume(&other));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(w.worker.GetHeadControl()->GetState(), StateFinished);
    EXPECT_EQ(Element(d->GetData(), 0), 4.5);
}

namespace {
using AdaptorLoadTest = loadtest::LoadTest;
} // namespace

TEST_F(AdaptorLoadTest, ALoadedModelOffersAdaptorsOfEveryKind) {
    const std::string file =
        Write("m.kiv", "Main = {\n  KivFolder F = { KivVar x = 2.5; };\n  TestStudy Study = "
                       "{ nStep = 4; };\n};\n");
    ASSERT_FALSE(Load(file));
    IIKivObject* mainAdaptor = Main().GetPluginAdaptor();
    EXPECT_NE(dynamic_cast<IIKivFolder*>(mainAdaptor), nullptr);
    IKivano::IKivObject* x = mainAdaptor->GetMemberByName("F.x");
    ASSERT_NE(x, nullptr);
    EXPECT_NE(dynamic_cast<IIKivValue*>(x), nullptr);
    EXPECT_STREQ(x->GetCompleteName(), "Main.F.x");
    EXPECT_STREQ(x->GetClassName(), "KivVar");
    IKivano::IAData* data = nullptr;
    ASSERT_EQ(x->GetData(&data), 0);
    EXPECT_EQ(Element(data, 0), 2.5);
    delete data;

    // A value that a user may set takes what the extension writes.
    IKivano::IKivObject* steps = mainAdaptor->GetMemberByName("Study.nStep");
    ASSERT_NE(steps, nullptr);
    IKivano::IAData* count = nullptr;
    ASSERT_EQ(steps->GetData(&count), 0);
    ASSERT_EQ(count->SetInt(9, 0), IKivano::IADataDone);
    EXPECT_EQ(steps->SetData(count), 0);
    delete count;
    EXPECT_EQ(ValueText("Study.nStep"), "9");
}
