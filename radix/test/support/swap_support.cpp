// The radix tests' swap space: the storage tests' RAM swap space and failing path files (the test build
// takes a folder's support sources as one list entry).
#include "storage/test/support/swap_test_support.cpp"
