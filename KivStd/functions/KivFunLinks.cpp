#include "KivStd/functions/KivFunLinks.h"

#include "KivStd/functions/KivMonoFunTextOf.h"
#include "KivStd/functions/OverloadPerKind.h"
#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/AToken.h"
#include "core/ATexFileLocationOf.h"

#include <optional>
#include <string>

namespace {

constexpr const char* kNoLink = "<NO LINK AVAILABLE FOR THIS EXPRESSION>";
constexpr const char* kMultipleLinks = "<MULTIPLE LINKS AVAILABLE FOR THIS EXPRESSION>";

using LinkText = std::optional<std::string>;

// The link of KivanoLinkOf: the object in the model tree.
struct ModelTreeLink {
    static std::string OfObject(const KivObject* object, const LinkText& text) {
        return ATex::ToString(ATex::ModelTreeLinkOf(object, text.value_or("")), ATex::HtmlLinks);
    }
};

// The token where the model text defines the object: its own defining token, else the name of
// the declaration of the object or of its nearest owner that has one.
const AToken* DefiningTokenOf(const KivObject* object) {
    if (object == nullptr)
        return nullptr;
    if (const AToken* token = object->GetDefiningToken())
        return token;
    const ANameScope* declaration = object->GetDeclarationNode();
    return declaration != nullptr ? declaration->GetNameToken() : nullptr;
}

// The link of KivlangLinkOf: the place in the model file that defines the object.
struct ModelFileLink {
    static std::string OfObject(const KivObject* object, const LinkText& text) {
        const AToken* token = DefiningTokenOf(object);
        std::optional<int64_t> line;
        if (token != nullptr && token->GetLine() != 0)
            line = token->GetLine();
        const std::string path = token != nullptr ? token->GetFileName().GetString() : std::string();
        const std::string label = text.value_or("");
        return ATex::ToString(ATex::FileLocationOf(path.c_str(), line, label.c_str()), ATex::HtmlLinks);
    }
};

// The overload of KivanoLinkOf or KivlangLinkOf for an argument of class T, with a link text
// argument when WithText.
template <typename Link, bool WithText> struct ObjectLinkOverload {
    template <typename T> class Of : public KivMonoFunTextOf<T, WithText> {
    public:
        using KivMonoFunTextOf<T, WithText>::KivMonoFunTextOf;

        KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&,
                           const KivArgumentList& arguments) override {
            const LinkText text = this->LinkTextOf(arguments);
            return this->SetResult(this->DescribeNamedObject(
                *arguments[0], [&text](const KivObject* object) { return Link::OfObject(object, text); },
                kNoLink, kMultipleLinks));
        }
    };
};

template <typename T> using KivanoLink1 = ObjectLinkOverload<ModelTreeLink, false>::Of<T>;
template <typename T> using KivanoLink2 = ObjectLinkOverload<ModelTreeLink, true>::Of<T>;
template <typename T> using KivlangLink1 = ObjectLinkOverload<ModelFileLink, false>::Of<T>;
template <typename T> using KivlangLink2 = ObjectLinkOverload<ModelFileLink, true>::Of<T>;

// The target and the default shown text of a strlink of element 0: a text links itself; a
// file links its full path and shows its xpointer part, else its name as the model wrote it.
void TargetOf(const ACollectedStr& text, std::string& target, std::string& shown) {
    target = text.GetString();
    shown = target;
}
void TargetOf(const TFileData& file, std::string& target, std::string& shown) {
    target = file.fullPath.GetString();
    shown = !file.fragment.IsEmpty() ? file.fragment.GetString()
                                     : (!file.uri.IsEmpty() ? file.uri.GetString() : file.name.GetString());
}

// The overload of strlink for an argument of class T (KivString or KivFile).
template <typename T, bool WithText> class KivMonoFunStringLink : public KivMonoFunTextOf<T, WithText> {
public:
    using KivMonoFunTextOf<T, WithText>::KivMonoFunTextOf;

    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        const auto& data = static_cast<const typename T::DataType&>(*arguments[0]);
        if (data.GetCount() == 0)
            return this->SetResult(kNoLink);
        std::string target, shown;
        TargetOf(data[0], target, shown);
        // A given link text is shown even when it is empty.
        if (const LinkText text = this->LinkTextOf(arguments))
            shown = *text;
        return this->SetResult("<a href=\"" + target + "\">" + shown + "</a>");
    }
};

} // namespace

KivFunKivanoLinkOf::KivFunKivanoLinkOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<KivanoLink1>(this, "1");
    CreateOverloadPerKind<KivanoLink2>(this, "2");
}

KivFunKivlangLinkOf::KivFunKivlangLinkOf(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverloadPerKind<KivlangLink1>(this, "1");
    CreateOverloadPerKind<KivlangLink2>(this, "2");
}

KivFunStringLink::KivFunStringLink(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunInfo(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunStringLink<KivString, false>>(this, "StringFunction1");
    CreateOverload<KivMonoFunStringLink<KivString, true>>(this, "StringFunction2");
    CreateOverload<KivMonoFunStringLink<KivFile, false>>(this, "FileFunction1");
    CreateOverload<KivMonoFunStringLink<KivFile, true>>(this, "FileFunction2");
}
