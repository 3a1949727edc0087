#include "core/Format.h"

#include <locale.h>

namespace kiv_detail {

namespace {
locale_t CLocale() {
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
    if (level > 0)
        out.append(static_cast<size_t>(2 * level), ' ');
}

bool IsSingleDoubleFormat(std::string_view format) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        if (++i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos)
            ++i;
        while (i < format.size() && isDigit(format[i]))
            ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && isDigit(format[i]))
                ++i;
        }
        if (i < format.size() && format[i] == 'l')
            ++i;
        if (i >= format.size() || std::string_view("fFeEgGaA").find(format[i]) == std::string_view::npos)
            return false;
        ++conversions;
    }
    return conversions == 1;
}
