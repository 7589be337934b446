// The fixture of the console programs' tests: a fresh working folder with a receiver double on
// its COM1, removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/receiver_double.h"
#include "tests/support/temp_dir.h"

namespace tarn::test {

class ReceiverInFolder : public ::testing::Test {
 protected:
  TempDir dir;
  // Made after the folder and gone before it, so that its link never outlives the folder.
  ReceiverDouble receiver{dir.path()};
};

}  // namespace tarn::test
