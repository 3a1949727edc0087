/*
 * Composes the exception's message, with the object's name in front when there is one, and keeps
 * that name for handlers.
 */
#include "zep/scene/NonFiniteCoordinate.h"

namespace ZEP {

NonFiniteCoordinate::NonFiniteCoordinate(const std::string& objectName)
    : std::runtime_error(objectName.empty()
                             ? std::string("A coordinate of the drawing is not a finite number.")
                             : objectName + ": a coordinate of the drawing is not a finite number."),
      m_objectName(objectName) {}

} // namespace ZEP
