#pragma once
// The class reference of every class that Kivano registers, written as a folder of XML documents
// in the class-reference format (see ClassRefXml.h):
//
//   <Class>.xml    one document per class with its members, written by a fresh object of the
//                  class (KivObject::WriteClassReference); classes that Kivano only makes itself
//                  and that have no factory get none
//   classes.xml    the list of every registered class: name, registered parent, kind (Creatable,
//                  Abstract or Hidden, the class set it is registered in), display title and the
//                  name of its document
//
// tools/gen_classref_html.py turns the folder into the HTML class reference (the build target
// kivano_classref; kivanocon --classreference writes the folder).

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct ClassReferenceSetReport {
    std::size_t classes = 0;   // classes listed in classes.xml
    std::size_t documents = 0; // class documents written
    // "<class>: <reason>" for each class whose object could not be made; it is listed without
    // a document.
    std::vector<std::string> problems;
};

// Writes the documents into `folder`, made when missing. Kivano must be started (the class
// registry filled). Throws std::runtime_error, naming the file, when a file cannot be written.
ClassReferenceSetReport WriteClassReferenceSet(const std::filesystem::path& folder);
