/*
 * Supplies the non-template parts of the formatting helpers. uselocale affects the calling thread
 * only, and each scope restores the locale it found, so scopes can nest.
 */
#include "core/Format.h"

#include "core/PrintfFormatCheck.h"

#include <locale.h>

namespace kiv_detail {

namespace {
locale_t CLocale() {
    // Created once, on first use, and shared by all threads.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}
} // namespace

CLocaleScope::CLocaleScope() : previous_(uselocale(CLocale())) {}
CLocaleScope::~CLocaleScope() {
    uselocale(static_cast<locale_t>(previous_));
}

} // namespace kiv_detail

void WriteIndent(std::ostream& out, int level) {
    for (int i = 0; i < level; ++i)
        out << "  ";
}

void WriteIndent(std::string& out, int level) {
    // A negative level would turn into a huge size_t.
    if (level > 0)
        out.append(static_cast<size_t>(2 * level), ' ');
}

bool IsSingleDoubleFormat(std::string_view format) {
    return !FindPrintfFormatProblem(format, PrintfValueKind::Double).has_value();
}
