#pragma once
// ZavuvNameVector: the lists of names that the desktop's panes keep between sessions (strings,
// class names, dotted object names). The value side is the string vector it derives from: what
// a window-state script assigns and what evaluation fills. The native side is a list of
// elements of the list's own type, rebuilt from the value's data by every evaluation and
// changed by the panes (AddItem, ClearItems) before they write their state again.
//
// ZavuvNameVectorTemplate<T> holds the native list of elements of type T; ZavuvStringVector,
// ZavuvClassVector and ZavuvCompositeNameVector are its instances. Objects of these classes are
// made by code only, never declared in a model.

#include "Kivlang/KivString.h"

#include <cstddef>
#include <string_view>
#include <vector>

class ZavuvNameVector : public KivStringVector {
    KIV_RUNTIME_CLASS(ZavuvNameVector)
    using KivStringVector::KivStringVector;

    // The native list as window-state script text at indentation `indent`: nothing for an empty
    // list, else the braced, quoted elements.
    void WriteDefinition(std::ostream& out, int indent, const ModelTextOptions* options) const override = 0;
    // Empties the native list.
    virtual void ClearItems() = 0;
    // Appends an element made from the text; the new number of elements, or -1 when the text
    // makes no element (the element is then dropped).
    virtual int AddItem(const char* text) = 0;
};

template <typename T> class ZavuvNameVectorTemplate : public ZavuvNameVector {
public:
    using ZavuvNameVector::ZavuvNameVector;

    // Evaluates the string data as every value does (its declared shape, a vector of any length,
    // takes any number of elements), then rebuilds the native list from the evaluated strings,
    // in order, through AddItem.
    void Evaluate(EvalMoment moment, bool once) override;
    // The native list is rebuilt on every evaluation, evaluated before or not.
    bool IsDoneOnceEvaluated() const override { return false; }
    void ClearItems() override { m_items.clear(); }
    // Removes element `index` (later elements move down); nothing for an index outside the list.
    void RemoveAt(std::size_t index) {
        if (index < m_items.size())
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    }

    const std::vector<T>& GetItems() const { return m_items; }
    std::size_t GetCount() const { return m_items.size(); }

protected:
    std::vector<T> m_items;
};

template <typename T> void ZavuvNameVectorTemplate<T>::Evaluate(EvalMoment moment, bool once) {
    KivValue::Evaluate(moment, once);
    ClearItems();
    const AStringData& data = Data();
    for (int i = 0; i < data.GetCount(); ++i)
        AddItem(GetStringAt(i).GetString());
}
