/*
 * Keeps the throw for counts beyond the int range out of line.
 */
#include "Kivlang/KivPick.h"

#include <boost/numeric/conversion/cast.hpp>

int KivPickBase::CountOverflow() {
    throw boost::numeric::positive_overflow();
}
