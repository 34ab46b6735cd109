// The custom-scheme transport at the request level: the parsing order and every text, bodies,
// and the response table with its headers.
#include <gtest/gtest.h>

#include <sstream>

#include "bridge/ipc_scheme.hpp"
#include "support/json.hpp"
#include "support/testing/json_nlohmann.hpp"

namespace morvella::bridge {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";

// A request that parses as it stands, so a test that changes one part knows what caused a refusal.
// The URL decodes to the command plugin:app|version.
native::SchemeRequest good_request(std::string body = "{\"a\":1}") {
  native::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Aapp%7Cversion";
  request.headers = {{"Content-Type", "application/json"},
                     {"Host-Invoke-Key", kKey},
                     {"Origin", "https://restaurant.example"},
                     {"Host-Callback", "1"},
                     {"Host-Error", "2"}};
  request.body.assign(body.begin(), body.end());
  return request;
}

// Replaces, removes or appends a header. A null value removes it, and does nothing if the name is
// absent. Names are compared with exact case here, so callers must spell them as good_request
// does.
void set_header(native::SchemeRequest& request, const std::string& name, const char* value) {
  auto& headers = request.headers;
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (it->first == name) {
      if (value) {
        it->second = value;
      } else {
        headers.erase(it);
      }
      // Returning at once matters after erase, which invalidates the iterator the loop would go on
      // to advance.
      return;
    }
  }
  if (value) headers.emplace_back(name, value);
}

// The placeholder for a missing header keeps it distinct from one that is present but empty. The
// first match wins and case counts.
std::string header_of(const native::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

std::string body_of(const native::SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

struct HeaderCase {
  std::vector<std::pair<std::string, const char*>> changes;  // null value: header removed
  std::string expected_error;
};

// Rows that break two headers pin the order of the checks: with both the invoke key and Origin
// gone, the key is the one reported. Content-Type is judged in two stages. A malformed type such
// as "application" fails before the other headers are read, while the well-formed text/plain is
// refused only after them, so a missing Host-Error is reported first. Among the numeric rows,
// 4294967296 is one more than an unsigned 32-bit value can hold.
TEST(IpcRequest, HeadersAreCheckedInOrderWithTheirTexts) {
  const std::vector<HeaderCase> cases = {
      {{{"Content-Type", "application"}}, "unknown content type"},
      {{{"Content-Type", "application"}, {"Host-Invoke-Key", nullptr}}, "unknown content type"},
      {{{"Host-Invoke-Key", nullptr}}, "missing Host-Invoke-Key header"},
      {{{"Host-Invoke-Key", nullptr}, {"Origin", nullptr}}, "missing Host-Invoke-Key header"},
      {{{"Host-Invoke-Key", "k\x01y"}}, "Host invoke key header value must be a string"},
      {{{"Host-Invoke-Key", "k\xC3\xA9y"}}, "Host invoke key header value must be a string"},
      {{{"Origin", nullptr}}, "missing Origin header"},
      {{{"Origin", nullptr}, {"Host-Callback", nullptr}}, "missing Origin header"},
      {{{"Origin", "https://a\x7f"}}, "Origin header value must be a string"},
      {{{"Origin", "restaurant.example"}}, "Origin header is not a valid URL"},
      {{{"Origin", "/relative"}}, "Origin header is not a valid URL"},
      {{{"Origin", ""}}, "Origin header is not a valid URL"},
      {{{"Host-Callback", nullptr}}, "missing Host-Callback header"},
      {{{"Host-Callback", "1\n"}}, "Host callback header value must be a string"},
      {{{"Host-Callback", "-1"}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", "4294967296"}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", "12a"}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", ""}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", "+"}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", " 1"}}, "Host callback header value must be a numeric string"},
      {{{"Host-Callback", nullptr}, {"Host-Error", nullptr}}, "missing Host-Callback header"},
      {{{"Host-Error", nullptr}}, "missing Host-Error header"},
      {{{"Host-Error", "\x02"}}, "Host error header value must be a string"},
      {{{"Host-Error", "0x10"}}, "Host error header value must be a numeric string"},
      {{{"Content-Type", "application/json; charset=utf-8"}},
       "content type application/json; charset=utf-8 is not implemented"},
      {{{"Content-Type", "text/plain"}}, "content type text/plain is not implemented"},
      // The type is echoed exactly as sent: case, spaces, quotes and parameters kept.
      {{{"Content-Type", "Text/Plain"}}, "content type Text/Plain is not implemented"},
      {{{"Content-Type", "APPLICATION/JSON;Charset=\"UTF-8\""}},
       "content type APPLICATION/JSON;Charset=\"UTF-8\" is not implemented"},
      {{{"Content-Type", "application/json ; charset=utf-8"}},
       "content type application/json ; charset=utf-8 is not implemented"},
      {{{"Content-Type", "text/plain"}, {"Host-Error", nullptr}}, "missing Host-Error header"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so the changes of one case do not leak into the next.
    auto request = good_request();
    std::string description;
    for (const auto& [name, value] : c.changes) {
      set_header(request, name, value);
      // Records the changes so that a failing row can be told apart from the others in the output.
      // The null check is needed because a removed header has no text to append.
      description += name + "=" + (value ? value : "<removed>") + " ";
    }
    auto parsed = parse_ipc_request(request);
    // A fatal assertion, since the next line reads the error, which exists only if parsing failed.
    ASSERT_FALSE(parsed) << description;
    EXPECT_EQ(parsed.error().message, c.expected_error) << description;
  }
}

TEST(IpcRequest, GoodRequestKeepsEveryField) {
  auto request = good_request();
  // A leading plus sign is accepted when digits follow it, whereas the table above refuses a lone
  // "+".
  set_header(request, "Host-Callback", "+7");
  // The largest unsigned 32-bit value, 2^32 - 1, which must come through without wrapping.
  set_header(request, "Host-Error", "4294967295");
  request.headers.emplace_back("X-Extra", "yes");
  auto parsed = parse_ipc_request(request);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:app|version");
  EXPECT_EQ(parsed->callback, 7u);
  EXPECT_EQ(parsed->error, 4294967295u);
  EXPECT_EQ(parsed->origin, "https://restaurant.example");
  EXPECT_EQ(parsed->invoke_key, kKey);
  // Both sides are compared as parsed values, so spacing and member order have no influence.
  // std::get throws if the body was kept as raw bytes instead.
  EXPECT_EQ(json::to_nlohmann(std::get<json::Value>(parsed->body)), nlohmann::json({{"a", 1}}));
  // Five headers from good_request plus X-Extra. The ones already read into fields of their own
  // stay in the list, and so does a header the parser does not know.
  EXPECT_EQ(parsed->headers.size(), 6u);
}

TEST(IpcRequest, HeaderNamesAreCaseInsensitive) {
  auto request = good_request();
  for (auto& [name, value] : request.headers) {
    // The cast to unsigned char is required because std::tolower has undefined behaviour for
    // negative values other than EOF. Only names are lowered; the values stay as they were.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(parse_ipc_request(request));
}

// A URL with no path gives an empty command and is still parsed, not refused. Query and fragment
// are not part of the command. The byte FF is not valid UTF-8, so it becomes U+FFFD, written as EF
// BF BD. The expected literal is split before the b because a hex escape would otherwise take that
// letter as another digit.
TEST(IpcRequest, CommandIsThePercentDecodedPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3Awindow%7Cstart_dragging", "plugin:window|start_dragging"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost/a%FFb",
       "a\xEF\xBF\xBD"
       "b"},
      {"ipc://localhost/x?y=1#z", "x"},
      {"ipc://localhost/with%20space", "with space"},
  };
  for (const auto& [url, command] : cases) {
    auto request = good_request();
    request.url = url;
    auto parsed = parse_ipc_request(request);
    ASSERT_TRUE(parsed) << url;
    EXPECT_EQ(parsed->command, command) << url;
  }
}

TEST(IpcRequest, Bodies) {
  // Empty JSON body: the empty object.
  auto parsed = parse_ipc_request(good_request(""));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::to_nlohmann(std::get<json::Value>(parsed->body)), nlohmann::json::object());

  // A JSON body that does not parse fails with the decoder's message.
  parsed = parse_ipc_request(good_request("{\"a\":"));
  ASSERT_FALSE(parsed);
  // The expected text is taken from the decoder itself, so a change in its wording does not break
  // this test. What is checked is that the message passes through unaltered.
  EXPECT_EQ(parsed.error().message, json::parse("{\"a\":").error().message);

  // Raw bytes: absent, non-visible or octet-stream types keep the bytes untouched.
  for (const char* type : {static_cast<const char*>(nullptr), "application/json\x01",
                           "application/octet-stream", "Application/Octet-Stream"}) {
    // The explicit length is needed because the first byte is zero, and a string made from the
    // bare literal would end there. These bytes are not valid JSON, so an attempt to decode them
    // would show as a failure.
    auto request = good_request(std::string("\x00\xFF{", 3));
    // The null entry removes the header. The entry ending in \x01 is not visible ASCII, so the
    // parser ignores it and keeps its default of application/octet-stream, where other headers
    // with such a value are refused.
    set_header(request, "Content-Type", type);
    parsed = parse_ipc_request(request);
    ASSERT_TRUE(parsed) << (type ? type : "<absent>");
    EXPECT_EQ(std::get<RawBytes>(parsed->body), (RawBytes{0x00, 0xFF, '{'}));
  }
}

// The body is empty and declared as JSON, which would normally parse as an empty object, so the
// refusal can come only from the unreadable flag.
TEST(IpcRequest, UnreadableBodyIsRefusedAfterTheHeaders) {
  auto request = good_request("");
  request.body_unreadable = true;
  // The parser takes its request by value, so passing this variable copies it and the later steps
  // can go on changing the same request.
  auto parsed = parse_ipc_request(request);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "content type application/json is not implemented");

  set_header(request, "Content-Type", "Application/JSON");
  parsed = parse_ipc_request(request);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "content type Application/JSON is not implemented");

  set_header(request, "Content-Type", nullptr);
  parsed = parse_ipc_request(request);
  ASSERT_FALSE(parsed);
  // With no Content-Type sent, the message names the default type.
  EXPECT_EQ(parsed.error().message, "content type application/octet-stream is not implemented");

  // The unreadable flag is still set, yet the missing header is reported, because the body is
  // looked at last.
  set_header(request, "Host-Error", nullptr);
  EXPECT_EQ(parse_ipc_request(request).error().message, "missing Host-Error header");
}

// The response table.
TEST(IpcResponse, EveryCaseCarriesItsHeaders) {
  struct Row {
    native::SchemeResponse response;
    uint16_t status;
    std::string content_type;
    std::string host_response;
    std::string body;
  };
  // A failed command still has status 200 and is marked by Host-Response, with its message as a
  // JSON string: no becomes "no" with the quotes included. The 500 and 405 answers carry bare text
  // and no Host-Response.
  const std::vector<Row> rows = {
      {ipc_response(BridgeResponse::success(*json::parse("[1,2]"))), 200, "application/json", "ok",
       "[1,2]"},
      {ipc_response(BridgeResponse::raw({1, 2})), 200, "application/octet-stream", "ok",
       "\x01\x02"},
      {ipc_response(BridgeResponse::error("no")), 200, "application/json", "error", "\"no\""},
      {ipc_text_response(500, "bad"), 500, "text/plain", "<absent>", "bad"},
      {ipc_text_response(405, kMethodNotAllowed), 405, "text/plain", "<absent>",
       "only POST and OPTIONS are allowed"},
      {ipc_options_response(), 200, "<absent>", "<absent>", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.response.status, row.status);
    EXPECT_EQ(header_of(row.response, "Content-Type"), row.content_type);
    EXPECT_EQ(header_of(row.response, "Host-Response"), row.host_response);
    EXPECT_EQ(body_of(row.response), row.body);
    // Checked for refusals too: under CORS, a page of another origin cannot read a response
    // without the allow header, nor see Host-Response unless it is exposed.
    EXPECT_EQ(header_of(row.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header_of(row.response, "Access-Control-Expose-Headers"), "Host-Response");
  }
  // Outside the loop because it belongs to the preflight answer alone, where it lets the page send
  // the custom Host-* headers.
  EXPECT_EQ(header_of(ipc_options_response(), "Access-Control-Allow-Headers"), "*");
}

}  // namespace
}  // namespace morvella::bridge
