/*
 * Checks how a call's arguments are read, how its answers are formed and how its headers are
 * found. The calls are built by hand and never pass through a component, so the texts compared are
 * those of the readers and of `respond` alone.
 */
#include "command/command_call.hpp"

#include <gtest/gtest.h>

#include <map>

namespace morvella::command {
namespace {

// The parse result is dereferenced unchecked, so `payload` must be valid JSON. No `reply` is set:
// these calls are for reading only.
CommandCall call_with(const char* command, const char* payload) {
  CommandCall call;
  call.command = command;
  call.payload = *json::parse(payload);
  return call;
}

struct Point {
  int x = 0;
  int y = 0;
};
// Lets the argument readers fill a `Point`. Both fields are required, so {"x": 1} fails with a
// text that names `y`.
Status read_json(const json::Reader& r, const json::Value& v, Point& p) {
  json::Record record(r, v, "struct Point");
  record.required("x", p.x);
  record.required("y", p.y);
  return record.finish();
}

TEST(CommandCall, ArgumentsReadWithTheTwoTexts) {
  struct Case {
    const char* payload;
    const char* outcome;  // the value read, or the failure text
  };
  const Case cases[] = {
      {R"({"label": "main"})", "main"},
      {R"({"label": "a", "label": "b"})", "b"},  // the later of two equal keys
      {R"({})", "command restore_state missing required key label"},
      {R"({"label": null})", "command restore_state missing required key label"},
      {R"([1, 2])", "command restore_state missing required key label"},
      {R"(null)", "command restore_state missing required key label"},
      {R"({"label": 5})",
       "invalid args `label` for command `restore_state`: invalid type: integer `5`, expected a "
       "string"},
  };
  // A value and a failure text are both strings here, so one comparison serves both kinds of row.
  // A body that is an array or null has no keys and therefore reads as a missing argument, not as
  // one of the wrong shape.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto label = call_with("restore_state", c.payload).argument<std::string>("label");
    EXPECT_EQ(label ? *label : label.error().message, c.outcome);
  }
}

TEST(CommandCall, OptionalArgumentsAndRecords) {
  auto call = call_with("move", R"({"flags": 3, "to": {"x": 1, "y": 2}, "bad": {"x": 1}})");
  // Two layers are unwrapped: the `Result` says whether reading failed, the `optional` inside it
  // whether the key was there. An absent key is thus a success holding an empty optional.
  EXPECT_EQ(call.optional_argument<uint32_t>("flags")->value_or(0), 3u);
  EXPECT_FALSE(*call.optional_argument<uint32_t>("absent"));
  // The call is a temporary that is gone after this statement; the result can still be used
  // because it owns its value or error text.
  auto flags = call_with("move", R"({"flags": -1})").optional_argument<uint32_t>("flags");
  ASSERT_FALSE(flags);
  EXPECT_EQ(flags.error().message,
            "invalid args `flags` for command `move`: invalid value: integer `-1`, expected u32");

  Point to;
  std::optional<uint32_t> missing;
  // `to` becomes (1, 2), hence the sum of 3 below, while the absent key leaves `missing` empty
  // without failing the chain.
  ASSERT_TRUE(Arguments(call).required("to", to).optional("missing", missing).finish());
  EXPECT_EQ(to.x + to.y, 3);
  EXPECT_FALSE(missing);
  Point bad;
  // The first failure is kept and later reads are skipped, so the text is about `bad` although
  // `nothing` is absent too.
  auto read = Arguments(call).required("bad", bad).required("nothing", to).finish();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "invalid args `bad` for command `move`: missing field `y`");
  // `flags` is present and reads as 3, so the chain goes on and the failure comes from the
  // required key after it.
  auto absent = Arguments(call).optional("flags", missing).required("nothing", to).finish();
  EXPECT_EQ(absent.error().message, "command move missing required key nothing");
}

TEST(CommandCall, RespondAnswersOnceThroughReply) {
  std::vector<CommandResponse> answers;
  CommandCall call;
  // This `reply` stores whatever it is given, so three calls of `respond` leave three answers, in
  // call order: a value, an error and a successful status.
  call.reply = [&](CommandResponse r) { answers.push_back(std::move(r)); };
  call.respond(json::Value::object({{"a", json::Value::unsigned_integer(1)}}));
  call.respond(fail("broken"));
  call.respond(Status{});
  ASSERT_EQ(answers.size(), 3u);  // one-shot answering is the bridge's resolver's job
  EXPECT_EQ(answers[0].json, R"({"a":1})");
  EXPECT_TRUE(answers[0].well_formed);
  EXPECT_EQ(answers[1].kind, CommandResponse::Kind::failure);
  EXPECT_EQ(answers[1].json, R"("broken")");
  EXPECT_EQ(answers[2].json, "null");
}

TEST(CommandCall, HeadersAreFoundWithoutRegardToCase) {
  CommandCall call;
  // The first two names are equal once case is ignored, and the lookup returns the earlier one,
  // "a". A name that is only the beginning of a stored one does not match.
  call.headers = {{"Content-Type", "a"}, {"content-type", "b"}, {"X-Ä", "c"}};
  ASSERT_TRUE(call.header("CONTENT-type"));
  EXPECT_EQ(*call.header("CONTENT-type"), "a");
  EXPECT_FALSE(call.header("x-ä"));  // only ASCII letters fold
  EXPECT_FALSE(call.header("Content-Typ"));
}

}  // namespace
}  // namespace morvella::command
