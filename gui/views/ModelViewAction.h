#pragma once
// ModelViewActionRecord: what the trees and project views ask a model view to do with a list of
// model objects (CModelView::ApplyViewAction). No Qt and no scene headers: the trees include it.
//
//   ModelViewActionRecord record;
//   record.objects = {segment};
//   record.type = ModelViewActionType::Select;
//   view.ApplyViewAction(record, true);

#include <cstdint>
#include <vector>

class KivObject;

// The action types of a record. Show and hide each have three codes (the trees' menus keep
// their own numbers for them); any number not listed resets the objects to the display the
// model defines and deselects them.
namespace ModelViewActionType {
inline constexpr std::int32_t Reset = 0;
inline constexpr std::int32_t Select = 1;
inline constexpr std::int32_t Deselect = 2;
inline constexpr std::int32_t Transparent = 3; // half transparent
inline constexpr std::int32_t Show = 4;        // also 6 and 8
inline constexpr std::int32_t Hide = 5;        // also 7 and 9
inline constexpr std::int32_t Show2 = 6;
inline constexpr std::int32_t Hide2 = 7;
inline constexpr std::int32_t Show3 = 8;
inline constexpr std::int32_t Hide3 = 9;
inline constexpr std::int32_t CenterViewport = 10;
inline constexpr std::int32_t ZoomViewport = 11;
} // namespace ModelViewActionType

struct ModelViewActionRecord {
    // The model objects the action works on (links into the model; not owned).
    std::vector<KivObject*> objects;
    std::int32_t type = ModelViewActionType::Reset;
    // The scene's view record that changes; the model views show view 2.
    std::int32_t viewIndex = 2;
    // Show: objects whose own "Visible" is Off are shown too.
    bool includeHidden = false;
    // Which scene objects below each listed object follow the action (the scene's filters,
    // zep/scene/ZEPTypes.h): 0, all of them, unless the caller asks for another.
    std::int32_t filter = 0;
};
