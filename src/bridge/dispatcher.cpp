/*
 * Takes one parsed call from its checks to the component command it names. A call with the wrong
 * key ends with a line on the error stream; later refusals go through the resolver, which also
 * carries the command's own answer. The split name parts are views into the request's command
 * string, so that string must stay unmoved until dispatch ends. Dispatch is const and changes no
 * dispatcher member, only writing to the shared error stream.
 */
#include "bridge/dispatcher.hpp"

#include <cstdio>
#include <ostream>

namespace morvella::bridge {
namespace {

// Length first, then every byte, without stopping at the first difference.
bool same_key(std::string_view received, std::string_view expected) {
  if (received.size() != expected.size()) return false;
  // Differing bits pile up here, so one unequal byte anywhere leaves it non-zero.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

CommandName split_command_name(std::string_view name) {
  CommandName parts;
  if (!name.starts_with(kComponentPrefix)) return parts;
  parts.is_component = true;
  std::string_view rest = name.substr(kComponentPrefix.size());
  auto bar = rest.find('|');
  // Without a bar, find gives npos and substr takes the whole rest. "plugin:event|listen|x" gives
  // component "event" and command "listen"; "plugin:event" leaves the command empty.
  parts.component = rest.substr(0, bar);
  if (bar != std::string_view::npos) {
    std::string_view command = rest.substr(bar + 1);
    parts.command = command.substr(0, command.find('|'));
  }
  return parts;
}

std::string key_mismatch_line(std::string_view received) {
  std::string line = "ignored a call whose __HOST_INVOKE_KEY__ is wrong; received \"";
  // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 text
  // passes through unchanged. A received newline becomes the four characters \x0A, which keeps the
  // report on one line.
  for (unsigned char c : received) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      line += escaped;
    } else if (c == '\\' || c == '"') {
      line += '\\';
      line += static_cast<char>(c);
    } else {
      line += static_cast<char>(c);
    }
  }
  line += "\"\n";
  return line;
}

Dispatcher::Dispatcher(std::string invoke_key, std::shared_ptr<const AccessTable> table,
                       CallOriginRules origin_rules, ComponentLookup components,
                       std::ostream& errors)
    : invoke_key_(std::move(invoke_key)),
      table_(std::move(table)),
      origin_rules_(std::move(origin_rules)),
      components_(std::move(components)),
      errors_(errors) {}

void Dispatcher::dispatch(BridgeRequest request, const CallSite& site,
                          BridgeResolver::Responder responder) const {
  // 1. Origin (no side effects).
  CallOrigin origin = classify(request.origin, origin_rules_);

  // 2. The invoke key, before anything else can happen.
  if (!same_key(request.invoke_key, invoke_key_)) {
    errors_ << key_mismatch_line(request.invoke_key) << std::flush;
    return;
  }

  // 3. The resolver and the table lookup (the table's lock is released on return).
  auto resolver = std::make_shared<BridgeResolver>(
      site.webview_label, request.command, request.callback, request.error, std::move(responder));
  const std::string& name = request.command;
  auto grant = table_->resolve(name, site.window_label, site.webview_label, origin);

  // 4, 5. Split the name and decide.
  CommandName parts = split_command_name(name);
  // A plain name with no application rules passes here without a grant and ends as "not found"
  // below. The channel fetch command also passes without one, so the grant can still be empty
  // further down.
  if ((parts.is_component || table_->has_application_rules()) && name != kChannelFetchCommand &&
      !grant) {
    resolver->reject(not_allowed_message(name));
    return;
  }

  // 7. Prefix-less names belong to the application, which defines no commands.
  if (!parts.is_component) {
    resolver->reject("Command " + name + " not found");
    return;
  }

  // 6. A component command.
  command::ComponentPtr component =
      components_ ? components_(std::string(parts.component)) : nullptr;
  if (!component) {
    resolver->reject("plugin " + std::string(parts.component) + " not found");
    return;
  }
  auto command = component->commands().find(parts.command);
  if (command == component->commands().end()) {
    resolver->reject("Command " + std::string(parts.command) + " not found");
    return;
  }

  command::CommandCall call;
  call.command = std::string(parts.command);
  call.window_label = site.window_label;
  call.webview_label = site.webview_label;
  // The body is moved out, not copied, so the request no longer holds it afterwards.
  if (auto* body = std::get_if<json::Value>(&request.body)) {
    call.payload = std::move(*body);
  } else {
    call.raw_body = std::move(std::get<RawBytes>(request.body));
  }
  call.headers = std::move(request.headers);
  if (grant) call.grant = std::move(*grant);
  // The callback shares ownership of the resolver, so a command may answer after dispatch has
  // returned.
  call.reply = [resolver](BridgeResponse response) { resolver->resolve(std::move(response)); };
  // The component is kept alive by this reference while its command runs.
  command->second(std::move(call));
}

}  // namespace morvella::bridge
