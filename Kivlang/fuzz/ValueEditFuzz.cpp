// A libFuzzer target for the reader of the values that users type ("Set Value", and the value
// argument of a class operation): every input is read into a copy of the data of each value of a
// small set (an integer, a real, a 3-vector, a 3x3 matrix, a 2x3 real array, an integer array, a
// string, a file name and an enumeration). A text that is refused gets a message; a text that is
// accepted must read back, from the text its data writes, to equal data (reals aside, which the
// text rounds, and file names in URI form, which write their temporary file). A crash, a hang, a leak, a
// sanitizer report or a broken promise (abort) is a defect.
//
// Built only with -DKIVANO_FUZZ=ON and clang; not run by CI. A short run:
//   value_edit_fuzz -max_total_time=60 -max_len=1024 Kivlang/fuzz/corpus/value_edit

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/Parser/AKivlangUIEditParser.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

const MemberSpec kSpec(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);

struct EditedValues {
    KivFolder owner{nullptr, ACollectedStr::Collect("Owner"), kSpec};
    KivEnumStateTable table;
    std::vector<KivValue*> values;
    std::vector<bool> readsBackExactly;

    EditedValues() {
        owner.SetRuntimeClass(KivFolder::GetRuntimeClass());
        auto* red = new KivEnumState(&owner, Name("Red"), 0);
        auto* green = new KivEnumState(&owner, Name("Green"), 1);
        table = KivEnumStateTable{red, green};
        static const std::int32_t realSizes[] = {2, 3, ADimensions::EndMarker};
        static const std::int32_t intSizes[] = {4, ADimensions::EndMarker};
        Add(new KivIntVar(&owner, Name("n"), kSpec), true);
        Add(new KivFloatVar(&owner, Name("x"), kSpec), false);
        Add(new KivVec3(&owner, Name("v"), kSpec), false);
        Add(new KivMat33(&owner, Name("m"), kSpec), false);
        Add(new KivFloat(&owner, Name("a"), kSpec, realSizes), false);
        Add(new KivInt(&owner, Name("i"), kSpec, intSizes), true);
        Add(new KivStringVar(&owner, Name("s"), kSpec), true);
        Add(new KivFileVar(&owner, Name("f"), kSpec), true);
        auto* colour = new KivEnumVar(&owner, Name("Colour"), kSpec);
        colour->InitStates(&table);
        Add(colour, true);
    }

    static ACollectedStr Name(const char* name) { return ACollectedStr::Collect(name); }
    void Add(KivValue* value, bool exact) {
        values.push_back(value);
        readsBackExactly.push_back(exact);
    }
};

EditedValues& Values() {
    static EditedValues* values = [] {
        LogSystem::Instance().Configure("");
        std::freopen("/dev/null", "w", stdout);
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
        return new EditedValues;
    }();
    return *values;
}

// 0 when the text was read into the data; -1 when a message refused it.
int Read(KivValue& value, AData& data, const std::string& text) {
    try {
        return ParseValueEditText(text, value, data);
    } catch (const AUsrIO::AStdUsrMsg&) {
        return -1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    EditedValues& edited = Values();
    for (std::size_t i = 0; i < edited.values.size(); ++i) {
        KivValue& value = *edited.values[i];
        std::unique_ptr<AData> data = value.NewDataCopy();
        if (Read(value, *data, text) != 0 || !edited.readsBackExactly[i])
            continue;
        // A file name in URI form writes the name of its temporary file, which reads back as a
        // plain name.
        if (data->GetElementType() == ADataFile && static_cast<const AFileData&>(*data).HasUri(0))
            continue;
        const std::string written = data->ValueText();
        std::unique_ptr<AData> again = value.NewDataCopy();
        if (Read(value, *again, written) != 0 || !again->IsEqual(*data)) {
            std::fprintf(stderr, "the text '%s' that the data of %s writes does not read back\n",
                         written.c_str(), std::string(value.GetName().GetView()).c_str());
            std::abort();
        }
    }
    return 0;
}
