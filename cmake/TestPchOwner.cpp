// The owner of precompiled headers that test programs share (kiv_add_test_pch): it has no tests of
// its own.
