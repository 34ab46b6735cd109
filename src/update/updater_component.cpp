#include "update/updater_component.hpp"

#include "settings/product.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/installer.hpp"
#include "window/shell.hpp"

namespace morvella::update {
namespace {

constexpr std::string_view kNotConnected = "the updater is not connected to the page bridge";

// One [name, value] pair of a "headers" argument.
struct HeaderArgument {
  std::string name;
  std::string value;
};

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

json::Value optional_string(const std::optional<std::string>& text) {
  return text ? json::Value::string(*text) : json::Value();
}

// The arguments shared by download and download_and_install, read before anything starts.
struct DownloadCall {
  std::shared_ptr<PendingUpdate> pending;
  UpdateOffer copy;  // the pending update with the call's headers and time-out
  bridge::CallbackId channel = 0;
};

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
  if (headers) read.copy.headers = MORVELLA_TRY(download_headers(pairs_of(*headers)));
  if (timeout) read.copy.timeout = std::chrono::milliseconds(*timeout);
  return read;
}

// The runtime's stop request, raised when the program quits: the network waits of the commands
// end with it.
std::stop_token stop_token_of(window::Shell* shell) {
  TaskRuntime* tasks = shell != nullptr ? shell->tasks() : nullptr;
  return tasks != nullptr ? tasks->stop_token() : std::stop_token();
}

}  // namespace

Result<std::string> summary_date(const OffsetDateTime& date) {
  auto text = format_rfc3339(date);
  if (!text) return fail("Failed to format date");
  return text;
}

UpdaterComponent::UpdaterComponent() : Component("updater"), install_(install_archive) {
  add_command("check", [this](command::CommandCall call) { check(std::move(call)); });
  add_command("download", [this](command::CommandCall call) { download(std::move(call), false); });
  add_command("install", [this](command::CommandCall call) { install(std::move(call)); });
  add_command("download_and_install",
              [this](command::CommandCall call) { download(std::move(call), true); });
}

void UpdaterComponent::connect(bridge::HandleTables& tables, ChannelSinks sinks) {
  tables_ = &tables;
  sinks_ = std::move(sinks);
}

Status UpdaterComponent::setup(window::Shell& /*shell*/, const json::Value& entry) {
  auto settings = read_updater_settings(entry);
  if (!settings) return std::move(settings).error();
  settings_ = std::move(*settings);
  return {};
}

void UpdaterComponent::run_task(const command::CommandCall& call, std::function<void()> job) {
  window::Shell* shell = this->shell();
  TaskRuntime* tasks = shell != nullptr ? shell->tasks() : nullptr;
  if (tasks == nullptr) {
    return call.respond(fail("runtime error: " + std::string(window::kSendFailed)));
  }
  // Refused once the runtime stops taking work; the call's answer is then dropped with it.
  (void)tasks->post(std::move(job));
}

void UpdaterComponent::check(command::CommandCall call) {
  std::optional<std::vector<HeaderArgument>> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  CheckArguments arguments;
  bool allow_downgrades = false;
  if (auto read = command::Arguments(call)
                      .optional("headers", headers)
                      .optional("timeout", timeout)
                      .optional("proxy", proxy)
                      .optional("target", arguments.target)
                      .optional("allowDowngrades", allow_downgrades)
                      .finish();
      !read) {
    return call.respond(read.error());
  }
  if (!tables_ || !settings_) return call.respond(fail(std::string(kNotConnected)));
  if (headers) {
    auto checked = check_headers(pairs_of(*headers));
    if (!checked) return call.respond(checked.error());
    arguments.headers = std::move(*checked);
  }
  if (timeout) arguments.timeout = std::chrono::milliseconds(*timeout);
  if (proxy) {
    auto parsed = url::parse(*proxy);
    if (!parsed) return call.respond(parsed.error());
    arguments.proxy = std::move(*parsed);
  }
  arguments.allow_downgrades = allow_downgrades;

  run_task(call, [this, call, arguments = std::move(arguments),
                  stop = stop_token_of(shell())]() mutable {
    auto version = parse_semver(product::kVersion);
    if (!version) return call.respond(version.error());
    auto options = build_updater_options(*settings_, *version, std::move(arguments));
    if (!options) return call.respond(options.error());
    if (install_location_) options->install_location = *install_location_;
    auto outcome = check_for_update(*options, stop);
    if (!outcome) return call.respond(outcome.error());
    if (!*outcome) return call.respond(json::Value());
    UpdateOffer& offer = **outcome;
    std::optional<std::string> date;
    if (offer.date) {
      auto written = summary_date(*offer.date);
      if (!written) return call.respond(written.error());
      date = std::move(*written);
    }
    json::Value summary = json::Value::object({
        {"rid", json::Value()},
        {"currentVersion", json::Value::string(offer.current_version)},
        {"version", json::Value::string(offer.version)},
        {"date", optional_string(date)},
        {"body", optional_string(offer.notes)},
        {"rawJson", offer.raw_manifest},
    });
    const std::uint32_t rid =
        tables_->webview(call.webview_label).add(std::make_shared<PendingUpdate>(std::move(offer)));
    summary.members().front().value = json::Value::unsigned_integer(rid);
    call.respond(std::move(summary));
  });
}

void UpdaterComponent::download(command::CommandCall call, bool then_install) {
  if (!tables_ || !sinks_) return call.respond(fail(std::string(kNotConnected)));
  auto read = read_download_call(call, tables_->webview(call.webview_label));
  if (!read) return call.respond(read.error());
  auto channel = std::make_shared<bridge::PageChannel>(read->channel, sinks_(call.webview_label));

  DownloadLimits limits;
  limits.stop = stop_token_of(shell());
  run_task(call, [this, call, channel, read = std::move(*read), then_install, limits]() mutable {
    // A message that cannot be delivered is dropped; the download goes on.
    auto bytes = download_update(
        read.copy,
        [&channel](std::string_view event) {
          (void)channel->send(command::CommandResponse::json_text(std::string(event)));
        },
        limits);
    if (!bytes) {
      call.respond(bytes.error());
    } else if (then_install) {
      call.respond(install_bytes(bytes->bytes(), read.copy));
    } else {
      const std::uint32_t rid = tables_->webview(call.webview_label)
                                    .add(std::make_shared<DownloadedArchive>(std::move(*bytes)));
      call.respond(json::Value::unsigned_integer(rid));
    }
    // The command has ended: the page's last message is the channel's end notice.
    channel.reset();
  });
}

void UpdaterComponent::install(command::CommandCall call) {
  std::uint32_t update_rid = 0;
  std::uint32_t bytes_rid = 0;
  if (auto read = command::Arguments(call)
                      .required("updateRid", update_rid)
                      .required("bytesRid", bytes_rid)
                      .finish();
      !read) {
    return call.respond(read.error());
  }
  if (!tables_) return call.respond(fail(std::string(kNotConnected)));
  bridge::HandleTable& table = tables_->webview(call.webview_label);
  auto pending = table.get<PendingUpdate>(update_rid);
  if (!pending) return call.respond(pending.error());
  auto archive = table.get<DownloadedArchive>(bytes_rid);
  if (!archive) return call.respond(archive.error());

  run_task(call, [this, call, &table, pending = *pending, archive = *archive, bytes_rid] {
    if (auto installed = install_bytes(archive->bytes(), pending->offer()); !installed) {
      return call.respond(installed);
    }
    // Installed: the archive has served; a page that closed it meanwhile changes nothing.
    (void)table.close(bytes_rid);
    call.respond(json::Value());
  });
}

Status UpdaterComponent::install_bytes(std::span<const std::uint8_t> bytes,
                                       const UpdateOffer& offer) {
  window::Shell* shell = this->shell();
  if (shell == nullptr) return fail("runtime error: " + std::string(window::kSendFailed));
  return install_(bytes, offer.install_location, shell->application().privileged_runner(),
                  offer.signature);
}

}  // namespace morvella::update
