// The swap-mode tests' support in one source (the test build takes a folder's support sources as one list
// entry): the storage tests' RAM swap space.
#include "storage/test/support/swap_test_support.cpp"
