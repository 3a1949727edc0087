#pragma once
// The number of allocations through operator new so far in this test program: a test reads it
// before and after a call to show that the call allocates nothing.
long TestAllocationCount();
