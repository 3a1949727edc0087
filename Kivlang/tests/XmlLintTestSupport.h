#pragma once
// Checks of generated XML and HTML documents with xmllint (libxml2-utils): the document goes
// into a fresh file, xmllint reads it, and the test gets xmllint's exit status and messages.

#include "RegistryTestSupport.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace xmllinttest {

// True when xmllint can be run.
inline bool HasXmlLint() {
    return registrytest::RunCommand("command -v xmllint >/dev/null 2>&1 && echo yes").output == "yes\n";
}

// Runs "xmllint <options> <file>" on the document; the status is 0 when xmllint found nothing
// to complain about, and the output holds its messages.
inline registrytest::CommandResult XmlLint(const std::string& options, const std::string& document,
                                           const char* fileName = "document.xml") {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-xmllint");
    const std::filesystem::path file = folder / fileName;
    {
        std::ofstream out(file, std::ios::binary);
        out << document;
    }
    registrytest::CommandResult result =
        registrytest::RunCommand("xmllint " + options + " '" + file.string() + "' 2>&1");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

} // namespace xmllinttest
