#pragma once
// Kept here for the tests of app/ that still include it from this folder.
#include "series/test/support/series_fixture.h"
