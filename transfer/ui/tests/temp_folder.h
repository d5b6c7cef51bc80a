#pragma once

// The one temporary folder of the tests (test_support/temp_folder.h), under the name the
// program's tests know.
#include "test_support/temp_folder.h"

namespace transfer::testing {
using tarvo_test::TempFolder;
}  // namespace transfer::testing
