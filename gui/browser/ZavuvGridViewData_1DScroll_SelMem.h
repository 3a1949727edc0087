#pragma once
// The class descriptor of ZavuvGridViewData_1DScroll_SelMem, the view state of a one-way
// scrolling grid. The class is declared in its own source unit alone, which alone registers it;
// the rest of the program knows it only through its descriptor.

class KivRuntimeClass;

// Builds the descriptor when it is not built yet (the desktop's class registration does so at
// start-up) and returns it: an unlisted class under ZavuvGridViewData_1DScroll, in no name set,
// without factories.
const KivRuntimeClass* RegisterZavuvGridViewData_1DScroll_SelMem();
