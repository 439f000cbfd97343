// The storage tests' RAM swap space and failing path files, for the tests of the I/O analysis and Test Swap
// Multiply (the test build takes a folder's support sources as one list entry).
#include "storage/test/support/swap_test_support.cpp"
