#pragma once
// What the language application object lends the object model: the number style of its
// settings root, with which model text, class templates, dumps and the default answers of
// "Set Value" write real numbers. The application names it when it builds its settings root;
// an application without a user-interface settings root names none, and numbers are then
// written in their shortest round-trip form. The style is not owned here.

class ANumberFormat;

class KivlangAppDefaults {
public:
    static const ANumberFormat* GetNumberStyle() { return s_numberStyle; }
    static void SetNumberStyle(const ANumberFormat* style) { s_numberStyle = style; }

private:
    static inline const ANumberFormat* s_numberStyle = nullptr;
};
