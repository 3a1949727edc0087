#include "Kivlang/DeclarationPlace.h"

#include "Kivlang/KivObject.h"
#include "Kivlang/Parser/ANameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "Kivlang/Parser/AToken.h"
#include "core/Format.h"
#include "core/TextEncoding.h"

#include <algorithm>
#include <string_view>

namespace {

// Whether the scope is a place of the object: it names the object (a reference's declaration
// names the reference, not its target) and declares it, or the statement it stands in gives the
// object a value or a body, or gives one to a member of it through a dotted name ("Group.b = 1;"
// opens Group as "Group = { b = 1; };" does).
bool IsPlaceOf(const ANameScope* scope, const KivObject& object) {
    if (scope == nullptr || scope->GetNameToken() == nullptr || scope->GetObject() != &object)
        return false;
    return scope->HasFlags(ScopeDeclaration) || scope->HasFlags(ScopeInitialised);
}

// The bytes a name takes in the text: its kept form writes a character beyond ASCII as a
// reference, which the text holds as UTF-8.
int32_t WrittenLength(std::string_view name) {
    if (name.find("&#") == std::string_view::npos)
        return static_cast<int32_t>(name.size());
    const std::optional<std::string> decoded = DecodeCharRefs(name);
    return static_cast<int32_t>(decoded ? decoded->size() : name.size());
}

DeclarationPlace PlaceOf(const AToken& name) {
    DeclarationPlace place;
    place.file = std::string(name.GetFileName().GetView());
    place.line = name.GetLine();
    place.column = name.GetColumn();
    if (place.column != -1)
        place.endColumn = place.column + WrittenLength(name.GetText().GetView());
    return place;
}

// The place that comes first: the object's declaration, else the body that defines it (the Main
// block of the model root), else the first of its places.
const ANameScope* MainPlaceOf(const KivObject& object, const std::vector<const ANameScope*>& scopes) {
    const ANameScopeRecord* record = object.GetDeclarationScope();
    for (const ANameScope* candidate : {static_cast<const ANameScope*>(object.GetDeclaringScope()),
                                        static_cast<const ANameScope*>(record->GetDefiningScope())})
        if (std::find(scopes.begin(), scopes.end(), candidate) != scopes.end())
            return candidate;
    return scopes.front();
}

} // namespace

std::string DeclarationPlace::GetLocationText() const {
    return StringPrintf("%s ( %i )", file.c_str(), line);
}

std::vector<DeclarationPlace> GetDeclarationPlaces(const KivObject& object) {
    std::vector<DeclarationPlace> places;
    const ANameScopeRecord* record = object.GetDeclarationScope();
    if (record == nullptr)
        return places;
    std::vector<const ANameScope*> scopes;
    for (const ANameScope* scope : record->GetScopes())
        if (IsPlaceOf(scope, object))
            scopes.push_back(scope);
    if (scopes.empty())
        return places;
    std::stable_sort(scopes.begin(), scopes.end(), [](const ANameScope* a, const ANameScope* b) {
        return a->GetTokenIndex() < b->GetTokenIndex();
    });
    const ANameScope* main = MainPlaceOf(object, scopes);
    std::rotate(scopes.begin(), std::find(scopes.begin(), scopes.end(), main),
                std::find(scopes.begin(), scopes.end(), main) + 1);
    for (const ANameScope* scope : scopes) {
        DeclarationPlace place = PlaceOf(*scope->GetNameToken());
        const bool sameLine =
            std::any_of(places.begin(), places.end(), [&place](const DeclarationPlace& earlier) {
                return earlier.line == place.line && earlier.file == place.file;
            });
        if (!sameLine)
            places.push_back(std::move(place));
    }
    return places;
}

std::vector<std::string> LocationTextsOf(const std::vector<DeclarationPlace>& places) {
    std::vector<std::string> texts;
    texts.reserve(places.size());
    for (const DeclarationPlace& place : places)
        texts.push_back(place.GetLocationText());
    return texts;
}

std::optional<DeclaringStatement> FindDeclaringStatement(const KivObject& object) {
    const ANameScope* statement = object.GetDeclarationNode();
    if (statement == nullptr)
        return std::nullopt;
    return DeclaringStatement{statement->GetObject(), statement->GetClassToken() != nullptr};
}
