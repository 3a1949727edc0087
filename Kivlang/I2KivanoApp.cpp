#include "Kivlang/I2KivanoApp.h"

#include <iostream>

namespace IKivano {

void ShowTextWindow(std::string_view text, std::string_view title) {
    if (I2KivanoApp* app = I2KivanoApp::Instance()) {
        app->ShowTextWindow(text, title);
        return;
    }
    std::cout << title << '\n' << text << "\n\n" << std::flush;
}

} // namespace IKivano
