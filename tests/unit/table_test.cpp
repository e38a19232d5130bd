#include "commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.hpp"

namespace vorn {
namespace {

// A success field the schema promises must be a key the command's document
// can print; the two are declared apart, the field list by hand.
TEST(CommandTable, SuccessFieldsAreKeysOfTheOutputRecord) {
  for (const auto& row : commandTable()) {
    ASSERT_NE(row.action.outputKeys, nullptr) << row.displayName();
    const auto keys = row.action.outputKeys();
    for (const auto& field : row.successFields) {
      EXPECT_NE(std::ranges::find(keys, field), keys.end())
          << row.displayName() << " declares " << field << ", its record prints " << join(keys, ", ");
    }
  }
}

// The typed fields that decide behaviour agree with each other, so that no
// row can promise what its binder will not do.
TEST(CommandTable, RowsAreConsistent) {
  for (const auto& row : commandTable()) {
    const std::string name = row.displayName();
    // The forge is reached only with a resolved repository and some auth rule.
    if (row.network == networkUse::Forge) {
      EXPECT_EQ(row.repo, repoUse::Resolved) << name;
      EXPECT_NE(row.auth, authNeed::None) << name;
    }
    // A dry run exists only where there is a remote write to hold back.
    const bool remoteWrite = row.effects == sideEffect::RemoteCreate || row.effects == sideEffect::RemoteMerge ||
                             row.effects == sideEffect::RemoteUpdate;
    EXPECT_EQ(row.hasDryRun(), remoteWrite) << name;
    // A flag with allowed values names them in its rule's message.
    for (const auto& f : row.flags) {
      if (!f.allowedValues.empty()) {
        EXPECT_FALSE(f.valueNoun.empty()) << name << " --" << f.name;
      }
    }
    // Starting the branch query early only makes sense for a selection by branch.
    if (row.branch == branchQuery::StartedEarly) {
      EXPECT_EQ(row.positional.kind, positionalKind::OptionalNumber) << name;
    }
  }
}

}  // namespace
}  // namespace vorn
