// The RAM swap space and the failing path-file layer of the storage tests, for the tests of the
// out-of-core products (the test build takes support sources per folder).
#include "storage/test/support/swap_test_support.cpp"
