#pragma once
// ZEP::OSGLinkGeode: a geode that knows the primitive it draws, so that a pick that hits the
// geode finds the scene object (and through FindLink the model object) behind it.

#include <osg/Geode>

namespace ZEP {

class ZEPPrimitive;

class OSGLinkGeode : public osg::Geode {
public:
    void SetLinkedObject(ZEPPrimitive* primitive) { m_linkedObject = primitive; }
    ZEPPrimitive* GetLinkedObject() const { return m_linkedObject; }

private:
    ZEPPrimitive* m_linkedObject = nullptr;
};

} // namespace ZEP
