#pragma once
// ZEP::ZEPLink: the second base of the scene objects that mirror a language object; it points
// back to that object (null until set). Picks and menus find the language object through it.

class KivDrawObject;
class KivObject;

namespace ZEP {

class ZEPLink {
public:
    virtual ~ZEPLink() = default;
    void SetObject(KivObject* object) { m_object = object; }
    KivObject* GetObject() const { return m_object; }
    // The mirrored drawing object; null for objects that mirror a plain folder.
    virtual KivDrawObject* GetDrawObject() const { return nullptr; }

private:
    KivObject* m_object = nullptr;
};

} // namespace ZEP
