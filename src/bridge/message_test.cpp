// The message-handler transport: envelope validation and the answer scripts.
#include <gtest/gtest.h>

#include "bridge/message_handler.hpp"
#include "support/json.hpp"
#include "support/testing/json_nlohmann.hpp"

namespace morvella::bridge {
namespace {

// Both ids sit on the edges of an unsigned 32-bit number, 4294967295 and 0, so a narrower or
// signed conversion would show up here. The unknown key `extra` has to be ignored rather than
// refused. The origin comes from the second argument alone.
TEST(Envelope, ValidEnvelopeBecomesARequest) {
  auto request = parse_envelope(
      R"({"cmd":"plugin:a|b","callback":4294967295,"error":0,"payload":{"x":[1]},)"
      R"("options":{"headers":{"Host-Channel-Id":"7"},"customProtocolIpcBlocked":true},)"
      R"("__HOST_INVOKE_KEY__":"k","extra":1})",
      "https://frame.example/page");
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_EQ(request->command, "plugin:a|b");
  EXPECT_EQ(request->callback, 4294967295u);
  EXPECT_EQ(request->error, 0u);
  EXPECT_EQ(request->origin, "https://frame.example/page");
  // The body is a variant: `std::get` throws unless a payload arrives as a parsed JSON value. The
  // expected initializer list reads as the object {"x":[1]}.
  EXPECT_EQ(json::to_nlohmann(std::get<json::Value>(request->body)), nlohmann::json({{"x", {1}}}));
  EXPECT_EQ(request->headers, (native::HeaderList{{"Host-Channel-Id", "7"}}));
  EXPECT_EQ(request->invoke_key, "k");
}

TEST(Envelope, InvalidEnvelopes) {
  // Holds no braces and no payload, so each case closes the object itself. A field added in the
  // tail comes after the ones here, which is how the second `cmd` becomes the duplicate.
  const std::string base = R"("cmd":"c","callback":1,"error":2,"__HOST_INVOKE_KEY__":"k")";
  struct Case {
    std::string text;
    std::string error_start;  // "" = valid
  };
  // Header errors quote the decoded value: the JSON escape \n in the text has become a real line
  // break by the time it appears in the expected message.
  const std::vector<Case> cases = {
      {"{" + base + R"(,"payload":null})", ""},
      {"{" + base + R"(,"payload":1,"options":null})", ""},
      {"{" + base + R"(,"payload":1,"options":{}})", ""},
      {"{" + base + "}", "missing field `payload`"},
      {"{" + base + R"(,"payload":1,"cmd":"d"})", "duplicate field `cmd`"},
      {R"({"cmd":1,"callback":1,"error":2,"payload":1,"__HOST_INVOKE_KEY__":"k"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"cmd":"c","callback":-1,"error":2,"payload":1,"__HOST_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"c","callback":4294967296,"error":2,"payload":1,"__HOST_INVOKE_KEY__":"k"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":1})", "missing field `__HOST_INVOKE_KEY__`"},
      {"{" + base + R"(,"payload":1,"options":{"headers":{"a b":"x"}}})",
       "invalid header `a b` `x`"},
      {"{" + base + R"(,"payload":1,"options":{"headers":{"":"x"}}})", "invalid header `` `x`"},
      {"{" + base + R"(,"payload":1,"options":{"headers":{"a":"x\ny"}}})",
       "invalid header `a` `x\ny`"},
      {"{" + base + R"(,"payload":1,"options":{"headers":{"a":1}}})", "invalid type"},
      {"{" + base + R"(,"payload":1,"options":{"customProtocolIpcBlocked":"yes"}})",
       "invalid type"},
      {"[]", "invalid type"},
      {"", ""},  // the decoder's own message, checked below
      {"{" + base, ""},
  };
  for (const auto& c : cases) {
    auto request = parse_envelope(c.text, "https://x.example");
    // Picks out the last two cases, the empty text and the object cut off after "k"; the others
    // end in a brace or bracket. Their empty `error_start` would otherwise mean valid, so this
    // branch has to come first. `empty()` is tested before `back()`, which is undefined on an
    // empty string.
    if (c.text.empty() || c.text.back() == '"') {
      ASSERT_FALSE(request) << c.text;
      // Compares with the parser's own message, so rewording the parser's errors does not break
      // this test, while adding a prefix in `parse_envelope` does.
      EXPECT_EQ(request.error().message, json::parse(c.text).error().message);
      continue;
    }
    if (c.error_start.empty()) {
      EXPECT_TRUE(request) << c.text << ": " << request.error().message;
    } else {
      ASSERT_FALSE(request) << c.text;
      // Only the start is compared, which leaves room for details such as a position after the
      // expected text.
      EXPECT_EQ(request.error().message.substr(0, c.error_start.size()), c.error_start) << c.text;
    }
  }
}

TEST(Envelope, ErrorScriptQuotesTheMessage) {
  EXPECT_EQ(json_error_script("bad \"x\" at line 1 column 2"),
            R"(console.error("JSON error: bad \"x\" at line 1 column 2"))");
}

TEST(AnswerScript, TenThousandTwoHundredFortyByteRule) {
  // Exactly 10240 bytes: the JSON text itself.
  std::string array_10240 = "[\"" + std::string(10236, 'a') + "\"]";
  // 10236 letters plus the four characters of the brackets and quotes make 10240, the last size
  // that still travels inline.
  ASSERT_EQ(array_10240.size(), 10240u);
  EXPECT_EQ(callback_argument(array_10240), array_10240);
  // 10241 bytes starting with "[": JSON.parse of a quoted literal, ' and \ escaped.
  std::string array_10241 = "[\"'\\\\" + std::string(10234, 'b') + "\"]";
  // Five characters in front, 10234 letters and two at the end: 10241. In the expected literal the
  // apostrophe gains one backslash and the two backslashes become four; the page's script parser
  // undoes that layer before JSON.parse sees the text.
  ASSERT_EQ(array_10241.size(), 10241u);
  std::string expected = "JSON.parse('[\"\\'\\\\\\\\" + std::string(10234, 'b') + "\"]')";
  EXPECT_EQ(callback_argument(array_10241), expected);
  // Long texts that are not objects or arrays stay as they are.
  std::string long_string = "\"" + std::string(20000, 'c') + "\"";
  EXPECT_EQ(callback_argument(long_string), long_string);
  // Line breaks between tokens are kept as escapes so that the literal stays one line.
  std::string with_breaks = "{\n\"k\":\r\n\"" + std::string(10240, 'd') + "\"}";
  EXPECT_EQ(callback_argument(with_breaks),
            "JSON.parse('{\\n\"k\":\\r\\n\"" + std::string(10240, 'd') + "\"}')");
}

// Callback 7 is the success id and 8 the error id throughout, so the number in each script shows
// which way the outcome went. Raw bytes become an array of decimal numbers, and no bytes become an
// empty array rather than an empty argument.
TEST(AnswerScript, EachOutcomeGoesToItsCallback) {
  EXPECT_EQ(answer_script(BridgeResponse::success(*json::parse(R"({"a":1})")), 7, 8),
            R"(window.__HOST_INTERNALS__.runCallback(7, {"a":1}))");
  EXPECT_EQ(answer_script(BridgeResponse::error("no"), 7, 8),
            R"(window.__HOST_INTERNALS__.runCallback(8, "no"))");
  EXPECT_EQ(answer_script(BridgeResponse::raw({0, 9, 255}), 7, 8),
            "window.__HOST_INTERNALS__.runCallback(7, [0,9,255])");
  EXPECT_EQ(answer_script(BridgeResponse::raw({}), 7, 8),
            "window.__HOST_INTERNALS__.runCallback(7, [])");
  // Text that is not JSON never reaches the script: the error callback gets the reason.
  std::string bad = answer_script(BridgeResponse::json_text("{oops"), 7, 8);
  EXPECT_EQ(bad, "window.__HOST_INTERNALS__.runCallback(8, " +
                     json::quote("JSON error: " + json::parse("{oops").error().message) + ")");
  // Inserted unchecked, this text would complete the call as `runCallback(7, 1); alert(1)` and run
  // a second statement.
  EXPECT_EQ(answer_script(BridgeResponse::json_text("1); alert(1"), 7, 8).find("alert(1)"),
            std::string::npos);
}

TEST(AnswerScript, LargeRawAnswerUsesJsonParse) {
  // The limit applies to the written array, not to the byte count: 5000 bytes are below 10240, but
  // as text they take 5000 * 4 - 1 + 2 = 20001 characters.
  std::vector<uint8_t> bytes(5000, 200);  // "200," * 5000 > 10240 bytes
  std::string script = answer_script(BridgeResponse::raw(bytes), 1, 2);
  // `rfind` with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(script.rfind("window.__HOST_INTERNALS__.runCallback(1, JSON.parse('[200,200,", 0), 0u);
}

}  // namespace
}  // namespace morvella::bridge
