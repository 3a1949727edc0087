#pragma once
// ZEP::NonFiniteCoordinate: the failure of an export (ZEPExport.h) at a drawing whose geometry
// holds a coordinate that is not a finite number. The writers raise it without a name; a scene
// object that knows its model object raises it again with that object's complete name.

#include <stdexcept>
#include <string>

namespace ZEP {

class NonFiniteCoordinate : public std::runtime_error {
public:
    explicit NonFiniteCoordinate(const std::string& objectName);
    const std::string& GetObjectName() const { return m_objectName; }

private:
    std::string m_objectName;
};

} // namespace ZEP
