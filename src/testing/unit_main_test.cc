// The unit tests' main (a test file, so that it may include the test
// library): every test runs inside a FreshAttention, so that none sees what
// an earlier one noted.
#include <gtest/gtest.h>

#include <optional>

#include "testing/fresh_attention.h"

namespace {

class AttentionPerTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { fresh_.emplace(); }
  void OnTestEnd(const ::testing::TestInfo&) override { fresh_.reset(); }

 private:
  std::optional<zolf::host::FreshAttention> fresh_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new AttentionPerTest);
  return RUN_ALL_TESTS();
}
