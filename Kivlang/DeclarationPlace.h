#pragma once
// Where the model text declares an object, for the windows that take the user there: "Locate in
// Kivlang" of the model trees and of the 3-D view, and the command line's "-en <object>". The
// answer is plain data read from the load's name scopes, so that the windows need know nothing of
// the parser:
//
//   for (const DeclarationPlace& place : GetDeclarationPlaces(*object))
//       std::cout << place.GetLocationText() << " column " << place.column << "\n";
//
// A place is a statement that declares the object ("KivFolder Group = {"), gives it a value
// ("Mass = 2.0;") or opens it again, with a body ("Group = { KivVar b = 2.0; };") or through a
// dotted name ("Group.b = 2.0;"), in the main file or an included one. Places that only use the
// object (its name in an expression, the target of a reference) are none of its places; a
// reference has its own declaration as its place, not those of its target.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KivObject;

// One place: the file and line of the statement, and the bytes its name of the object takes on
// that line.
struct DeclarationPlace {
    std::string file;       // the file's full name, as the load read it
    int32_t line = -1;      // from 1
    int32_t column = -1;    // where the name begins, from 1, in bytes; -1 when the text that put it
                            // there is elsewhere (a macro, a class template)
    int32_t endColumn = -1; // one past the name's last byte as UTF-8 text writes it (a name written
                            // with references, "M&#252;ller", is measured as its UTF-8 form);
                            // -1 with the column

    // "<file> ( <line> )", as messages write a place and the editor opens one.
    std::string GetLocationText() const;
    bool operator==(const DeclarationPlace&) const = default;
};

// The places of the object in the order the load read them, each line of a file once, its main
// place first: its declaration; for an object whose owner's class makes it, which the text only
// names, the first place that gives it a value or a body. None for an object the text does not
// declare, give a value or a body: one made by the program, or by its owner's class without a
// word of the text (its owner's places are not its own).
std::vector<DeclarationPlace> GetDeclarationPlaces(const KivObject& object);

// The location texts of the places, in their order.
std::vector<std::string> LocationTextsOf(const std::vector<DeclarationPlace>& places);

// The statement that declares the object, or its nearest owner that has one: the object that
// statement declares and whether it is a declaration that names that object's class ("KivSeg Rod
// = {"; not the Main block, nor a reference's declaration, whose object is of its target's
// class). None when neither the object nor an owner has a declaring statement.
struct DeclaringStatement {
    const KivObject* object = nullptr; // null while the statement has no object
    bool namesClass = false;
};
std::optional<DeclaringStatement> FindDeclaringStatement(const KivObject& object);
