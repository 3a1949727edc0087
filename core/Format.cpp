#include "core/Format.h"

void WriteIndent(std::ostream& out, int level)
{
    for (int i = 0; i < level; ++i)
        out << "  ";
}

void WriteIndent(std::string& out, int level)
{
    if (level > 0)
        out.append(static_cast<size_t>(2 * level), ' ');
}
