#include "commands/table.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/envelope.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/text.hpp"
#include "json/value.hpp"
#include "mcp/tools.hpp"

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

// The docs' key lists come from the records and the rows' key notes: a note
// names a key the record prints, at most once, and every key the record
// leaves out when empty has a note that says when, but the envelope's, which
// a success always fills.
TEST(CommandTable, KeyNotesCoverTheKeysARecordLeavesOut) {
  const auto envelope = detail::recordKeys<contextOutput>();
  for (const auto& row : commandTable()) {
    ASSERT_NE(row.action.leftOutKeys, nullptr) << row.displayName();
    const auto keys = row.action.outputKeys();
    std::vector<std::string> noted;
    for (const auto& n : row.keyNotes) {
      EXPECT_NE(std::ranges::find(keys, n.key), keys.end())
          << row.displayName() << " notes " << n.key << ", its record prints " << join(keys, ", ");
      EXPECT_EQ(std::ranges::find(noted, n.key), noted.end()) << row.displayName() << " notes " << n.key << " twice";
      EXPECT_FALSE(n.note.empty()) << row.displayName() << " " << n.key;
      noted.push_back(n.key);
    }
    for (const auto& key : row.action.leftOutKeys()) {
      if (std::ranges::find(envelope, key) != envelope.end()) continue;
      EXPECT_NE(std::ranges::find(noted, key), noted.end())
          << row.displayName() << " leaves " << key << " out when empty, and no note says when";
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

// A row whose document holds a list names the view that pages it, so that a
// front end with a budget never sends such a list cut blindly.
TEST(CommandTable, RowsWithListsNameTheirView) {
  for (const auto& row : commandTable()) {
    ASSERT_NE(row.action.listKeys, nullptr) << row.displayName();
    const auto lists = row.action.listKeys();
    if (lists.empty()) {
      EXPECT_EQ(row.view.kind, viewKind::Whole) << row.displayName();
      continue;
    }
    EXPECT_NE(row.view.kind, viewKind::Whole) << row.displayName() << " prints the lists " << join(lists, ", ");
    if (row.view.kind == viewKind::List) {
      EXPECT_NE(std::ranges::find(lists, row.view.listKey), lists.end())
          << row.displayName() << " pages " << row.view.listKey << ", its lists are " << join(lists, ", ");
    }
    if (row.view.kind == viewKind::Custom) {
      EXPECT_TRUE(row.view.custom) << row.displayName();
    }
  }
}

// Every tool is described as a host calls it: its examples are calls that its
// own argument reader takes, and its notes speak of arguments, not flags or
// command lines.
TEST(CommandTable, ToolsAreDescribedInToolWords) {
  for (const auto& t : toolCatalogue()) {
    EXPECT_FALSE(t.examples.empty()) << t.name;
    for (const auto& example : t.examples) {
      auto call = json::parse(example.text, json::ParseMode::WholeInput);
      ASSERT_TRUE(call) << example.text;
      EXPECT_EQ(json::member(&*call, "name")->text, t.name);
      const auto given = mcp::toolArguments(t, *json::member(&*call, "arguments"));
      EXPECT_TRUE(given) << example.text << ": " << (given ? "" : given.error().message);
    }
    for (const auto& note : t.notes) {
      EXPECT_EQ(note.find("--"), std::string::npos) << t.name << ": " << note;
      EXPECT_EQ(note.find("vorn "), std::string::npos) << t.name << ": " << note;
    }
    for (const auto& a : t.arguments) {
      EXPECT_EQ(a.description.find("--"), std::string::npos) << t.name << " " << a.name << ": " << a.description;
    }
  }
}

}  // namespace
}  // namespace vorn
