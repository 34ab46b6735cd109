// The four updater commands on the scripted backend, against a loopback HTTPS release server:
// arguments, answers, the handle table and the progress the page would receive.

#include "update/updater_component.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>

#include "backend_scripted/scripted_application.hpp"
#include "settings/app_context.hpp"
#include "update/testing/release_server.hpp"
#include "update/testing/test_signer.hpp"
#include "window/shell.hpp"

namespace morvella::update {
namespace {

namespace ht = http::testing;
using testing::ReleaseServer;
using testing::TestSigner;
using testing::trust_test_certificates;

struct Fixture {
  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  command::ComponentStore store;
  window::Shell shell{*app, store};
  bridge::HandleTables tables;
};

TEST(UpdaterComponent, ReadsTheShippedEntryAtInitialisation) {
  Fixture f;
  auto context = settings::make_app_context(settings::shipped_choices());
  ASSERT_TRUE(context);
  UpdaterComponent updater(f.tables, {});
  ASSERT_TRUE(updater.initialise(f.shell, context->settings.component_entry("updater")));
  ASSERT_TRUE(updater.settings());
  EXPECT_EQ(updater.settings()->endpoints.size(), 1u);
}

TEST(UpdaterComponent, ABadEntryFailsWithTheConfigurationText) {
  Fixture f;
  UpdaterComponent updater(f.tables, {});
  auto status = updater.initialise(f.shell, *json::parse(R"({"endpoints": []})"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "Error deserializing 'plugins.updater' within your Host configuration: "
            "missing field `pubkey`");
}

// Trailing zeros of a fraction are cut, so .250000000 becomes .25 and .000 vanishes with its
// point; a zero offset is written Z even when it was given as -00:00.
TEST(UpdaterComponent, DatesKeepTheirOffset) {
  for (const auto& [text, written] : std::vector<std::pair<std::string, std::string>>{
           {"2025-06-01T10:00:00+05:30", "2025-06-01T10:00:00+05:30"},
           {"2025-06-01T10:00:00.250000000-08:00", "2025-06-01T10:00:00.25-08:00"},
           {"2025-06-01T10:00:00.000Z", "2025-06-01T10:00:00Z"},
           {"2025-06-01T10:00:00-00:00", "2025-06-01T10:00:00Z"}}) {
    EXPECT_EQ(*summary_date(*parse_rfc3339(text)), written) << text;
  }
  // A year of five digits does not fit the four that RFC 3339 allows.
  OffsetDateTime far;
  far.date.year = 10000;
  EXPECT_EQ(summary_date(far).error().message, "Failed to format date");
}

// What one call answered.
struct Answer {
  command::CommandResponse response;
  bool ok() const { return response.kind != command::CommandResponse::Kind::failure; }
  // The ordered parser keeps members as they were sent, which the test of the summary's key order
  // needs.
  nlohmann::ordered_json value() const { return nlohmann::ordered_json::parse(response.json); }
  // A failure carries its text as a JSON string. A success gives a marker instead, so comparing
  // error texts fails readably rather than throwing.
  std::string error() const { return ok() ? "(success)" : value().get<std::string>(); }
};

// The key pair, certificates and server are made once for the suite, while each test gets its own
// component, runtime and handle table. Calls go through the declared commands, and their work is
// answered by worker threads; the installer is swapped for a recorder, so no installed program is
// touched.
class UpdaterCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ht::TempDir();
    // Trust is set up before any test connects to the HTTPS server. A failed assertion here leaves
    // the later pointers null, which the deletes below accept.
    ASSERT_TRUE(trust_test_certificates(*dir_));
    server_ = new ReleaseServer(*dir_);
    ASSERT_TRUE(server_->running());
    signer_ = new TestSigner(TestSigner::generate());
    // These bytes must equal the default signed_data of set_manifest, or each ordinary download
    // would fail its signature check.
    testing::write_file(dir_->file("app.tar.gz"), std::string(300000, 'a'));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete signer_;
    delete dir_;
  }

  void SetUp() override {
    set_manifest("1.2.0");
    // The server is shared, so requests left by an earlier test are thrown away before this one
    // counts its own.
    server_->take_requests();
    f_.shell.set_tasks(&tasks_);
    auto entry = json::Value::object({
        {"endpoints", json::Value::array({json::Value::string(server_->url("/latest.json"))})},
        {"pubkey", json::Value::string(signer_->public_key_text())},
    });
    ASSERT_TRUE(updater_.initialise(f_.shell, entry));
    updater_.set_install_location("/tmp/fake-install/Morvella");
    updater_.set_installer([this](std::span<const std::uint8_t> archive,
                                  const std::filesystem::path& target, native::PrivilegedRunner&,
                                  std::string_view signature, bool older) {
      // This runs on a worker. Tests read the lists without the lock once call() has returned,
      // because the answer is sent after the install has ended.
      std::lock_guard lock(scripts_mutex_);
      installs_.emplace_back(std::string(archive.begin(), archive.end()), target);
      install_signatures_.emplace_back(signature);
      install_older_.push_back(older);
      // The attempt is recorded even when this answer is a failure, so installs_ counts attempts
      // and not successes.
      return install_answer_;
    });
  }
  // Workers must be gone before the members are destroyed: the recorder and the sink use the mutex
  // and lists that are declared after updater_ and so die before it.
  void TearDown() override { tasks_.shutdown(); }

  // The defaults describe a good release. A different signed_data makes the signature disagree
  // with the served file, and an archive path without a route leads to a 404.
  static void set_manifest(const std::string& version, const std::string& archive = "/app.tar.gz",
                           const std::string& signed_data = std::string(300000, 'a')) {
    const nlohmann::json manifest = {{"version", version},
                                     {"notes", "Faster tables"},
                                     {"pub_date", "2025-06-01T10:00:00+05:30"},
                                     {"platforms",
                                      {{"linux-x86_64-app",
                                        {{"url", server_->url(archive)},
                                         {"signature", signer_->signature_text(signed_data)}}}}}};
    server_->set_routes({{"/latest.json", {{"body", manifest.dump()}}},
                         {"/app.tar.gz", {{"file", dir_->file("app.tar.gz")}}}});
  }

  // Makes one call and waits for its answer, so tests read as if the commands were synchronous.
  // The payload has to be valid JSON.
  Answer call(const std::string& command, const std::string& payload) {
    auto promise = std::make_shared<std::promise<command::CommandResponse>>();
    auto answered = promise->get_future();
    command::CommandCall call;
    call.command = command;
    call.window_label = call.webview_label = "main";
    call.payload = *json::parse(payload);
    call.reply = [promise, once = std::make_shared<std::once_flag>()](command::CommandResponse r) {
      // Setting a promise twice throws, so the flag lets only the first reply through.
      std::call_once(*once, [&] { promise->set_value(std::move(r)); });
    };
    updater_.commands().at(command)(std::move(call));
    EXPECT_EQ(answered.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return Answer{answered.get()};
  }
  // Needs a manifest that yields an offer: a null answer is a success without a rid. A failed
  // check gives 0.
  std::uint32_t check_rid() {
    Answer answer = call("check", "{}");
    EXPECT_TRUE(answer.ok()) << answer.error();
    return answer.ok() ? answer.value()["rid"].get<std::uint32_t>() : 0;
  }
  std::size_t table_size() { return tables_.webview("main").size(); }
  // The channel messages of callback 7 and its end notice, in order.
  std::vector<std::string> channel_messages() {
    std::lock_guard lock(scripts_mutex_);
    std::vector<std::string> out;
    // Group 1 is a message's JSON and group 2 the index of the end notice. So { message:
    // {"event":"Finished"}, index: 5 } yields {"event":"Finished"}, and { end: true, index: 6 }
    // yields end 6.
    static const std::regex message(
        R"(\{ message: (\{.*\}), index: \d+ \}|\{ end: true, index: (\d+) \})");
    for (const auto& script : scripts_) {
      std::smatch m;
      if (!std::regex_search(script, m, message)) continue;
      out.push_back(m[1].matched ? m[1].str() : "end " + m[2].str());
    }
    return out;
  }

  static ht::TempDir* dir_;
  static ReleaseServer* server_;
  static TestSigner* signer_;

  Fixture f_;
  TaskRuntime tasks_{2};
  bridge::HandleTables tables_;
  // Progress goes to `scripts_`.
  UpdaterComponent updater_{tables_, [this](const std::string& label) {
                              return bridge::ChannelSink{
                                  [this](std::string script) {
                                    std::lock_guard lock(scripts_mutex_);
                                    scripts_.push_back(std::move(script));
                                    return true;
                                  },
                                  std::make_shared<bridge::ChannelDataQueue>(), label};
                            }};
  std::mutex scripts_mutex_;
  std::vector<std::string> scripts_;
  std::vector<std::pair<std::string, std::filesystem::path>> installs_;
  // The manifest's signature text, which the privileged route checks again.
  std::vector<std::string> install_signatures_;
  // Whether each install took the route for older releases.
  std::vector<bool> install_older_;
  // Success by default; tests change it only between calls, when no install is running.
  Status install_answer_;
};
ht::TempDir* UpdaterCommands::dir_ = nullptr;
ReleaseServer* UpdaterCommands::server_ = nullptr;
TestSigner* UpdaterCommands::signer_ = nullptr;

TEST_F(UpdaterCommands, CheckAnswersASummaryAndKeepsEachOfferUnderItsOwnRid) {
  Answer first = call("check", R"({"headers": [["X-Shop", "1"], ["X-Shop", "2"]]})");
  ASSERT_TRUE(first.ok()) << first.error();
  const auto summary = first.value();
  std::vector<std::string> keys;
  for (const auto& [key, value] : summary.items()) keys.push_back(key);
  // The order is part of what is tested: rid is put in first as a placeholder and filled later.
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body",
                                            "rawJson"}));
  EXPECT_EQ(summary["currentVersion"], "1.0.0");
  EXPECT_EQ(summary["version"], "1.2.0");
  EXPECT_EQ(summary["date"], "2025-06-01T10:00:00+05:30");
  EXPECT_EQ(summary["body"], "Faster tables");
  EXPECT_EQ(summary["rawJson"]["pub_date"], "2025-06-01T10:00:00+05:30");
  // The check sets a repeated header once, with the later value.
  auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  // Counting shows that the first value was replaced, not sent beside the second. Names are
  // compared without case, as HTTP header names are.
  int shop_headers = 0;
  for (const auto& header : requests[0]["headers"]) {
    if (equals_ignoring_case(header[0].get<std::string>(), "X-Shop")) {
      ++shop_headers;
      EXPECT_EQ(header[1], "2");
    }
  }
  EXPECT_EQ(shop_headers, 1);

  const std::uint32_t second = check_rid();
  EXPECT_NE(second, summary["rid"].get<std::uint32_t>());
  EXPECT_EQ(table_size(), 2u);
  // Either offer can be downloaded.
  for (std::uint32_t rid : {summary["rid"].get<std::uint32_t>(), second}) {
    EXPECT_TRUE(
        call("download", R"({"rid": )" + std::to_string(rid) + R"(, "onEvent": "__CHANNEL__:7"})")
            .ok());
  }
}

TEST_F(UpdaterCommands, DowngradesOnlyWhenAllowed) {
  // 0.9.0 is below the running 1.0.0, so without the flag the check answers null and stores
  // nothing.
  set_manifest("0.9.0");
  Answer none = call("check", "{}");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none.value().is_null());
  EXPECT_EQ(table_size(), 0u);
  Answer allowed = call("check", R"({"allowDowngrades": true})");
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  EXPECT_EQ(allowed.value()["version"], "0.9.0");
  EXPECT_EQ(table_size(), 1u);
}

// Only an older (or the same) version takes the installer's route for older releases; a newer
// one stays on the usual route even when the page allows downgrades.
TEST_F(UpdaterCommands, AllowedDowngradesChooseTheRouteForOlderReleases) {
  // Checks and installs one version, then returns the older flag the recorder saw last. It uses
  // EXPECT because ASSERT cannot be used in a lambda that returns a value.
  const auto install_of = [this](const std::string& version, const std::string& arguments) {
    set_manifest(version);
    Answer checked = call("check", arguments);
    EXPECT_TRUE(checked.ok() && !checked.value().is_null()) << version;
    const std::string rid = std::to_string(checked.value()["rid"].get<std::uint32_t>());
    EXPECT_TRUE(
        call("download_and_install", R"({"rid": )" + rid + R"(, "onEvent": "__CHANNEL__:7"})")
            .ok());
    return install_older_.back();
  };
  EXPECT_TRUE(install_of("0.9.0", R"({"allowDowngrades": true})"));
  // A pre-release ranks below its release, so 1.0.0-rc.1 is older than 1.0.0.
  EXPECT_TRUE(install_of("1.0.0-rc.1", R"({"allowDowngrades": true})"));
  // Newer by its build metadata, as the install helper compares too.
  EXPECT_FALSE(install_of("1.0.0+1", R"({"allowDowngrades": true})"));
  // The flag permits a downgrade but does not choose the route; comparing versions does, and 1.2.0
  // is above 1.0.0.
  EXPECT_FALSE(install_of("1.2.0", R"({"allowDowngrades": true})"));
  EXPECT_FALSE(install_of("1.2.0", "{}"));
}

TEST_F(UpdaterCommands, BadArgumentsAreRefusedBeforeAnythingStarts) {
  const std::uint32_t update = check_rid();
  // Drops the manifest request of the check above, so the list at the end holds only what the
  // refused calls caused.
  server_->take_requests();
  const std::string rid = std::to_string(update);
  struct Case {
    std::string command, payload, error;
  };
  // Each row breaks one thing in an otherwise usable call. The rows cover an argument's presence,
  // type and content as well as the rid; the one with rid 1 relies on the offer having been given
  // another number.
  for (const Case& c : std::vector<Case>{
           {"check", R"({"headers": {"X-Shop": "1"}})",
            "invalid args `headers` for command `check`"},
           {"check", R"({"headers": [["X-Shop"]]})", "invalid args `headers` for command `check`"},
           {"check", R"({"headers": [["Bad Name", "1"]]})", "invalid HTTP header name"},
           {"check", R"({"headers": [["X-A", "a\u0001"]]})", "failed to parse header value"},
           {"check", R"({"timeout": -1})", "invalid args `timeout` for command `check`"},
           {"check", R"({"proxy": "not a url"})", "relative URL without a base"},
           {"download", R"({"onEvent": "__CHANNEL__:7"})",
            "command download missing required key rid"},
           {"download", R"({"rid": )" + rid + "}", "command download missing required key onEvent"},
           {"download", R"({"rid": )" + rid + R"(, "onEvent": "channel:7"})",
            "invalid channel value `channel:7`, expected a string in the `__CHANNEL__:ID` format"},
           {"download", R"({"rid": )" + rid + R"(, "onEvent": 7})",
            "invalid args `onEvent` for command `download`"},
           {"download_and_install",
            R"({"rid": )" + rid + R"(, "onEvent": "__CHANNEL__:7", "headers": [["X", "\n"]]})",
            "failed to parse header value"},
           {"download", R"({"rid": 1, "onEvent": "__CHANNEL__:7"})",
            "The resource id 1 is invalid."},
           {"install", R"({"updateRid": )" + rid + "}",
            "command install missing required key bytesRid"},
       }) {
    Answer answer = call(c.command, c.payload);
    // Only the start is compared, because the argument errors may go on with the reader's detail.
    EXPECT_EQ(answer.error().substr(0, c.error.size()), c.error) << c.command << " " << c.payload;
  }
  // Refusal happens while the call is prepared: no request went out, the table still holds just
  // the offer, and no channel was built that could send an end notice.
  EXPECT_TRUE(server_->take_requests().empty());
  EXPECT_EQ(table_size(), 1u);
  EXPECT_TRUE(channel_messages().empty());
}

TEST_F(UpdaterCommands, DownloadReportsProgressThenInstallUsesTheArchiveOnce) {
  const std::uint32_t update = check_rid();
  const std::string rid = std::to_string(update);
  Answer downloaded = call("download", R"({"rid": )" + rid + R"(, "onEvent": "__CHANNEL__:7"})");
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  const std::uint32_t bytes = downloaded.value().get<std::uint32_t>();
  EXPECT_EQ(table_size(), 2u);
  // The refused calls at the end of this test still get answers, as they fail during preparation
  // and need no worker.
  tasks_.shutdown();  // every task has ended: the channel has been let go

  auto messages = channel_messages();
  // The least possible is Started, one chunk, Finished and the end notice.
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages.front(), R"({"event":"Started","data":{"contentLength":300000}})");
  EXPECT_EQ(messages[messages.size() - 2], R"({"event":"Finished"})");
  // Messages are numbered from 0 and the end notice takes the next number: after Started, one
  // chunk and Finished as 0 to 2 it is 3.
  EXPECT_EQ(messages.back(), "end " + std::to_string(messages.size() - 1));
  std::uint64_t total = 0;
  // Skips Started at the front and Finished and the end notice at the back; with 6 messages i runs
  // from 1 to 3. Writing i + 2 avoids subtracting from an unsigned size.
  for (std::size_t i = 1; i + 2 < messages.size(); ++i) {
    total += nlohmann::json::parse(messages[i])["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(total, 300000u);

  // An archive is not an offer, and a wrong bytes rid is named.
  EXPECT_EQ(
      call("download", "{\"rid\": " + std::to_string(bytes) + R"(, "onEvent": "__CHANNEL__:7"})")
          .error(),
      "The resource id " + std::to_string(bytes) + " is invalid.");
  EXPECT_EQ(call("install", R"({"updateRid": )" + rid + R"(, "bytesRid": )" + rid + "}").error(),
            "The resource id " + rid + " is invalid.");
}

TEST_F(UpdaterCommands, InstallKeepsBothObjectsOnFailureAndClosesTheArchiveOnSuccess) {
  const std::string rid = std::to_string(check_rid());
  const std::string download = R"({"rid": )" + rid + R"(, "onEvent": "__CHANNEL__:7"})";
  const std::string bytes = std::to_string(call("download", download).value().get<std::uint32_t>());
  const std::string install = R"({"updateRid": )" + rid + R"(, "bytesRid": )" + bytes + "}";

  // The failing install comes first to show that the same two rids still work for the retry below.
  install_answer_ = fail("failed to unpack");
  EXPECT_EQ(call("install", install).error(), "failed to unpack");
  EXPECT_EQ(table_size(), 2u);

  install_answer_ = {};
  Answer installed = call("install", install);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(installed.value().is_null());
  ASSERT_EQ(installs_.size(), 2u);
  EXPECT_EQ(installs_.back().first, std::string(300000, 'a'));
  EXPECT_EQ(installs_.back().second, "/tmp/fake-install/Morvella");
  // Signing again gives the same text because Ed25519 signatures are deterministic and the trusted
  // comment is fixed.
  EXPECT_EQ(install_signatures_.back(), signer_->signature_text(std::string(300000, 'a')));
  EXPECT_EQ(table_size(), 1u);
  // The archive is gone; the offer still downloads.
  EXPECT_EQ(call("install", install).error(), "The resource id " + bytes + " is invalid.");
  EXPECT_TRUE(call("download", download).ok());
}

TEST_F(UpdaterCommands, DownloadAndInstallKeepsNoArchiveAndFailuresKeepNothing) {
  const std::string rid = std::to_string(check_rid());
  const std::string payload = R"({"rid": )" + rid + R"(, "onEvent": "__CHANNEL__:7"})";
  Answer answer = call("download_and_install", payload);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  ASSERT_EQ(installs_.size(), 1u);
  EXPECT_EQ(install_signatures_.back(), signer_->signature_text(std::string(300000, 'a')));
  // Only the offer: this route never puts its bytes in the table.
  EXPECT_EQ(table_size(), 1u);

  // A signature that does not match, then a missing file: nothing is installed or kept.
  set_manifest("1.2.0", "/app.tar.gz", "other bytes");
  // A new check is needed after each manifest change, because an offer keeps the URL and signature
  // it was found with.
  const std::string bad = std::to_string(check_rid());
  for (const std::string command : {"download", "download_and_install"}) {
    EXPECT_EQ(call(command, R"({"rid": )" + bad + R"(, "onEvent": "__CHANNEL__:7"})").error(),
              "The signature verification failed");
  }
  set_manifest("1.2.0", "/missing.tar.gz");
  const std::string missing = std::to_string(check_rid());
  EXPECT_EQ(call("download", R"({"rid": )" + missing + R"(, "onEvent": "__CHANNEL__:7"})").error(),
            "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(installs_.size(), 1u);
  // Three offers from the three checks and no archive; the failed downloads added nothing.
  EXPECT_EQ(table_size(), 3u);
}

}  // namespace
}  // namespace morvella::update
