#pragma once
// Text blocks for things of a model: an object's name, its class, a value's type, a value. In
// the output pane and in HTML pages they become links that select the object in the model tree
// or open the class documentation; in plain text they are quoted words. In the template view
// each writes what it stands for ('ObjectName', 'ClassName', ...). A block copies what it needs
// when it is made, so a message that holds it stays valid after the model changes.
//
// File locations are core/ATexFileLocationOf.h; the blocks of core/ATex.h are the literal ones.

#include "core/ATex.h"
#include "core/ATexTextObjectArray.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AData;
class ANumberFormat;
class KivObject;
class KivObjectGeneral;
class KivRuntimeClass;

namespace ATex {

// An object's name: a link to the object (its dotted complete name) showing a display name, the
// complete name shortened to begin below a relative-to object's owner.
class NameOf : public TextObject1Token {
public:
    NameOf() : TextObject1Token("ObjectName") {}
    // The object's name; relative to `relativeTo`, the complete name below the owner of
    // `relativeTo` (see ShortenBelow), else the object's own name. "nullptr" for no object.
    explicit NameOf(const KivObject* object, const KivObject* relativeTo = nullptr);
    NameOf(std::string completeName, std::string displayName);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;

    const std::string& GetCompleteName() const { return completeName_; }
    const std::string& GetDisplayName() const { return displayName_; }

    // The display name of an object whose complete name is `completeName`, relative to an
    // object whose owner's complete name is `ownerName`: what follows the owner's name and its
    // dot when the complete name begins with it and is longer by more than one character,
    // otherwise the whole complete name.
    static std::string ShortenBelow(std::string_view completeName, std::string_view ownerName);

protected:
    void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
    // The name that the block shows: the display name.
    virtual const std::string& GetShownName() const { return displayName_; }

private:
    std::string completeName_;
    std::string displayName_;
};

// An object's complete name, shown in full.
class CompleteNameOf : public NameOf {
public:
    CompleteNameOf() = default;
    explicit CompleteNameOf(const KivObject* object);
    explicit CompleteNameOf(std::string completeName);
    TextObject* Clone(TextObject* target = nullptr) const override;

protected:
    const std::string& GetShownName() const override { return GetCompleteName(); }
};

// A link to an object in the model tree with a text of the caller's choice.
class ModelTreeLinkOf : public NameOf {
public:
    ModelTreeLinkOf() = default;
    // The display text replaces the object's own name when it is not empty.
    ModelTreeLinkOf(const KivObject* object, std::string_view displayText);
    ModelTreeLinkOf(std::string completeName, std::string ownName, std::string_view displayText);
    TextObject* Clone(TextObject* target = nullptr) const override;
};

// A class: a link to the class documentation.
class ClassOf : public TextObject1Token {
public:
    ClassOf() : TextObject1Token("ClassName") {}
    explicit ClassOf(const KivRuntimeClass* runtimeClass);
    // The object's class (none for a null object or an unregistered class).
    explicit ClassOf(const KivObjectGeneral* object);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    const KivRuntimeClass* GetClass() const { return class_; }

private:
    const KivRuntimeClass* class_ = nullptr;
};

// An evaluation moment, by its name ('ConfigVar'); writing a moment outside -1 to 14 raises
// std::out_of_range.
class EvalMomentOf : public TextObject1Token {
public:
    EvalMomentOf() : TextObject1Token("EvaluationMoment") {}
    explicit EvalMomentOf(int moment) : TextObject1Token("EvaluationMoment"), moment_(moment) {}
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    void GetText(std::string& text) const;
    int GetMoment() const { return moment_; }

private:
    int moment_ = 14;
};

// The type of a value's data: its type name and shape ("KivFloat[3][4]").
class ValueTypeOf : public TextObject1Token {
public:
    ValueTypeOf() : TextObject1Token("ValueType") {}
    // The type name of the data and the text of the given shape (a size list ended by -2), or
    // of the data's own shape when none is given; the empty text for no data.
    explicit ValueTypeOf(const AData* data, const int32_t* shape = nullptr);
    // The type of the data of a value; the empty text for an object without data.
    explicit ValueTypeOf(const KivObject* object);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    void GetText(std::string& text) const { text = text_; }

private:
    std::string text_;
};

// A value: the text of a value's data, expression or dependencies. In HTML with links the names
// of the objects it depends on become links.
class ValueOf : public TextObject1Token {
public:
    ValueOf() : TextObject1Token("Value") {}
    // The data's value in brace notation ({1, 2, 3}); the empty text for no data.
    explicit ValueOf(const AData* data, const ANumberFormat* style = nullptr);
    // A part of an object's definition: 0 its data, 1 its expression, 2 its dependencies (the
    // objects it depends on, or "const"), any other part all three; numbers written in the given
    // style (none: the shortest text that reads back). A folder's value is "{...}". For the
    // expression and the dependencies of a value, the complete names of the objects it depends
    // on become links in HTML with links.
    ValueOf(const KivObject* object, int part, const ANumberFormat* style = nullptr);
    TextObject* Clone(TextObject* target = nullptr) const override;
    void Write(std::ostream& out, int mode, int view) const override;
    void GetText(std::string& text) const { text = text_; }
    int GetPart() const { return part_; }
    const std::vector<std::string>& GetDependencyNames() const { return dependencyNames_; }

protected:
    ValueOf(int part, const ANumberFormat* style, std::string text, std::vector<std::string> dependencyNames);

private:
    int part_ = 0;
    const ANumberFormat* style_ = nullptr;
    std::string text_;
    std::vector<std::string> dependencyNames_;
};

// The data of a value; null for other objects and for none.
const AData* ValueDataOf(const KivObject* object);

// Appends a ValueTypeOf block of each datum, with "," between consecutive ones.
void AppendValueTypes(TextObjectArray& text, const std::vector<const AData*>& data);

} // namespace ATex
