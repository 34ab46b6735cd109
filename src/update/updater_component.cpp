/*
 * Carries an update from check to installation through handle ids: a check stores the offer and
 * answers its rid, a download takes that rid and can store the verified bytes under a second one,
 * and an install takes both. Each command function reads its arguments first and returns a closure
 * that does the slow part later, so a call refused while being prepared causes no network traffic.
 * Setup has to store the settings before a check can work; later steps use what the offer carries.
 * Both ways of installing end in install_bytes.
 */
#include "update/updater_component.hpp"

#include "settings/product.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/installer.hpp"
#include "window/shell.hpp"

namespace morvella::update {
namespace {

constexpr std::string_view kNotSetUp = "the updater is not set up";

// One [name, value] pair of a "headers" argument.
struct HeaderArgument {
  std::string name;
  std::string value;
};

// The length is tested before any element is touched, so both indexes below exist. For example
// ["X-Shop"] fails with length 1, and an object such as {"X-Shop": "1"} fails as the wrong type.
Status read_json(const json::Reader& r, const json::Value& v, HeaderArgument& out) {
  constexpr std::string_view kExpected = "a tuple of size 2";
  if (!v.is_array()) return r.invalid_type(v, kExpected);
  if (v.items().size() != 2) return r.invalid_length(v, v.items().size(), kExpected);
  MORVELLA_TRY(json::read(r, v.items()[0], out.name));
  return json::read(r, v.items()[1], out.value);
}

HeaderPairs pairs_of(const std::vector<HeaderArgument>& arguments) {
  HeaderPairs pairs;
  pairs.reserve(arguments.size());
  for (const auto& [name, value] : arguments) pairs.emplace_back(name, value);
  return pairs;
}

// A missing text becomes null for the page, while an empty one stays an empty string.
json::Value optional_string(const std::optional<std::string>& text) {
  return text ? json::Value::string(*text) : json::Value();
}

// The arguments shared by download and download_and_install, read before anything starts.
struct DownloadCall {
  // Shared ownership keeps the offer alive for the work even if the page closes its rid meanwhile.
  std::shared_ptr<PendingUpdate> pending;
  UpdateOffer copy;  // the pending update with the call's headers and time-out
  bridge::CallbackId channel = 0;
};

// Faults are reported in a fixed order: argument shape first, then the channel text, then the rid,
// then header contents. A call with both a bad channel and an unknown rid therefore answers with
// the channel's text.
Result<DownloadCall> read_download_call(const command::CommandCall& call,
                                        const bridge::HandleTable& table) {
  std::uint32_t rid = 0;
  std::string on_event;
  std::optional<std::vector<HeaderArgument>> headers;
  std::optional<std::uint64_t> timeout;
  MORVELLA_TRY(command::Arguments(call)
                   .required("rid", rid)
                   .required("onEvent", on_event)
                   .optional("headers", headers)
                   .optional("timeout", timeout)
                   .finish());
  DownloadCall read;
  read.channel = MORVELLA_TRY(bridge::parse_channel_value(on_event));
  read.pending = MORVELLA_TRY(table.get<PendingUpdate>(rid));
  read.copy = read.pending->offer();
  // Headers given here replace the copy's whole set, and even an empty list counts as given;
  // without the argument the copy keeps those the offer came with.
  if (headers) read.copy.headers = MORVELLA_TRY(download_headers(pairs_of(*headers)));
  if (timeout) read.copy.timeout = std::chrono::milliseconds(*timeout);
  return read;
}

// The runtime's stop request, raised when the program quits: the network waits of the commands
// end with it.
std::stop_token stop_token_of(window::Shell* shell) {
  // Without a shell or runtime the default token is returned, which never reports a stop.
  TaskRuntime* tasks = shell != nullptr ? shell->tasks() : nullptr;
  return tasks != nullptr ? tasks->stop_token() : std::stop_token();
}

}  // namespace

Result<std::string> summary_date(const OffsetDateTime& date) {
  auto text = format_rfc3339(date);
  if (!text) return fail("Failed to format date");
  return text;
}

UpdaterComponent::UpdaterComponent(bridge::HandleTables& tables, ChannelSinks sinks)
    : Component("updater"), tables_(tables), sinks_(std::move(sinks)), install_(install_archive) {
  // The handlers capture this, so the component must stay at its address and outlive each call.
  declare_prepared("check", [this](const command::CommandCall& call) { return check(call); });
  declare_prepared("download",
                   [this](const command::CommandCall& call) { return download(call, false); });
  declare_prepared("install", [this](const command::CommandCall& call) { return install(call); });
  declare_prepared("download_and_install",
                   [this](const command::CommandCall& call) { return download(call, true); });
}

Status UpdaterComponent::setup(window::Shell& /*shell*/, const json::Value& entry) {
  auto settings = read_updater_settings(entry);
  if (!settings) return std::move(settings).error();
  // Stored only after a successful read, so a bad entry leaves settings_ untouched.
  settings_ = std::move(*settings);
  return {};
}

Result<command::Work> UpdaterComponent::check(const command::CommandCall& call) {
  std::optional<std::vector<HeaderArgument>> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  CheckArguments arguments;
  bool allow_downgrades = false;
  MORVELLA_TRY(command::Arguments(call)
                   .optional("headers", headers)
                   .optional("timeout", timeout)
                   .optional("proxy", proxy)
                   .optional("target", arguments.target)
                   .optional("allowDowngrades", allow_downgrades)
                   .finish());
  if (!settings_) return fail(std::string(kNotSetUp));
  if (headers) arguments.headers = MORVELLA_TRY(check_headers(pairs_of(*headers)));
  if (timeout) arguments.timeout = std::chrono::milliseconds(*timeout);
  if (proxy) arguments.proxy = MORVELLA_TRY(url::parse(*proxy));
  arguments.allow_downgrades = allow_downgrades;

  // Mutable because the work moves the arguments out when it builds the options, so it is good for
  // one run. The stop token is taken now, while preparing.
  return [this, webview = call.webview_label, arguments = std::move(arguments),
          stop = stop_token_of(shell())]() mutable -> Result<json::Value> {
    auto version = MORVELLA_TRY(parse_semver(product::kVersion));
    auto options = MORVELLA_TRY(build_updater_options(*settings_, version, std::move(arguments)));
    if (install_location_) options.install_location = *install_location_;
    auto outcome = MORVELLA_TRY(check_for_update(options, stop));
    if (!outcome) return json::Value();
    UpdateOffer& offer = *outcome;
    std::optional<std::string> date;
    if (offer.date) date = MORVELLA_TRY(summary_date(*offer.date));
    // Filled before the offer is moved into the table below, as it reads the offer's fields. The
    // rid is unknown until then, so null holds its place as the first member.
    json::Value summary = json::Value::object({
        {"rid", json::Value()},
        {"currentVersion", json::Value::string(offer.current_version)},
        {"version", json::Value::string(offer.version)},
        {"date", optional_string(date)},
        {"body", optional_string(offer.notes)},
        {"rawJson", offer.raw_manifest},
    });
    const std::uint32_t rid =
        tables_.webview(webview).add(std::make_shared<PendingUpdate>(std::move(offer)));
    summary.members().front().value = json::Value::unsigned_integer(rid);
    return summary;
  };
}

Result<command::Work> UpdaterComponent::download(const command::CommandCall& call,
                                                 bool then_install) {
  // A refused call returns here, before a channel exists, so the page gets no end notice for it.
  auto read = MORVELLA_TRY(read_download_call(call, tables_.webview(call.webview_label)));
  // Let go with the work, after the answer: the page's last message is the channel's end
  // notice.
  auto channel = std::make_shared<bridge::PageChannel>(read.channel, sinks_(call.webview_label));

  DownloadLimits limits;
  limits.stop = stop_token_of(shell());
  return [this, webview = call.webview_label, channel, read = std::move(read), then_install,
          limits]() -> Result<json::Value> {
    // A message that cannot be delivered is dropped; the download goes on.
    auto bytes = MORVELLA_TRY(download_update(
        read.copy,
        [&channel](std::string_view event) {
          (void)channel->send(command::CommandResponse::json_text(std::string(event)));
        },
        limits));
    // The bytes stay local on this route: a failed install discards them and a retry downloads
    // again, though the offer keeps its rid.
    if (then_install) {
      MORVELLA_TRY(install_bytes(bytes.bytes(), read.copy));
      return json::Value();
    }
    const std::uint32_t rid =
        tables_.webview(webview).add(std::make_shared<DownloadedArchive>(std::move(bytes)));
    return json::Value::unsigned_integer(rid);
  };
}

Result<command::Work> UpdaterComponent::install(const command::CommandCall& call) {
  std::uint32_t update_rid = 0;
  std::uint32_t bytes_rid = 0;
  MORVELLA_TRY(command::Arguments(call)
                   .required("updateRid", update_rid)
                   .required("bytesRid", bytes_rid)
                   .finish());
  bridge::HandleTable& table = tables_.webview(call.webview_label);
  auto pending = MORVELLA_TRY(table.get<PendingUpdate>(update_rid));
  auto archive = MORVELLA_TRY(table.get<DownloadedArchive>(bytes_rid));

  // Both pointers are held by the work, so closing either rid before it runs does not take the
  // data away. The table is held by reference and must outlive the work.
  return [this, &table, pending, archive, bytes_rid]() -> Result<json::Value> {
    // A failure returns here, before the close, so the page can retry with the same archive.
    MORVELLA_TRY(install_bytes(archive->bytes(), pending->offer()));
    // Installed: the archive has served; a page that closed it meanwhile changes nothing.
    (void)table.close(bytes_rid);
    return json::Value();
  };
}

Status UpdaterComponent::install_bytes(std::span<const std::uint8_t> bytes,
                                       const UpdateOffer& offer) {
  // The installer needs the application's privileged runner, which is reached through the shell,
  // so without one the call fails before install_ is tried.
  window::Shell* shell = this->shell();
  if (shell == nullptr) return fail("runtime error: " + std::string(window::kSendFailed));
  return install_(bytes, offer.install_location, shell->application().privileged_runner(),
                  offer.signature, offer.older_than_current);
}

}  // namespace morvella::update
