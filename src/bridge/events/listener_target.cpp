/*
 * Reads and writes listener targets as JSON and decides which subscriptions an emission reaches. A
 * filter is a set of kind bits plus one label, or a flag that lets everything through. The factory
 * functions build those filters, and passes() tests a subscription against them. The numeric value
 * of Kind ties the parts together, serving as index into the name table and as bit position in the
 * filter.
 */
#include "bridge/events/listener_target.hpp"

#include <array>
#include <vector>

#include "support/json_builder.hpp"

namespace morvella::bridge {
namespace {

using Kind = ListenerTarget::Kind;

// The order must match the enumerators of Kind: kind_name indexes this table by enum value, and
// read_json casts a position in it back to a Kind.
constexpr std::array<std::string_view, 6> kKindNames = {"Any",    "AnyLabel", "App",
                                                        "Window", "Webview",  "WebviewWindow"};

bool needs_label(Kind kind) { return kind != Kind::any && kind != Kind::app; }

}  // namespace

std::string_view kind_name(Kind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

Status read_json(const json::Reader& reader, const json::Value& value, ListenerTarget& out) {
  std::optional<std::size_t> kind;
  std::optional<std::string> label;
  json::Record record(reader, value, "internally tagged enum ListenerTarget");
  record
      .field("kind",
             [&](const json::Reader& r, const json::Value& v) -> Status {
               if (!v.is_string()) return r.invalid_type(v, "variant identifier");
               kind = MORVELLA_TRY(json::read_variant(
                   r, v, std::vector<std::string_view>(kKindNames.begin(), kKindNames.end())));
               return {};
             })
      .required();
  // Optional at this point because the kind decides whether a label is needed. That is settled
  // after finish(), and a label sent with Any or App is dropped.
  record.optional("label", label);
  MORVELLA_TRY(record.finish());
  ListenerTarget target{static_cast<Kind>(*kind), {}};
  if (needs_label(target.kind)) {
    if (!label) return reader.missing_field(value, "label");
    target.label = std::move(*label);
  }
  // Assigned last, so a refused value leaves the caller's target unchanged.
  out = std::move(target);
  return {};
}

std::string to_json_text(const ListenerTarget& target) {
  json::Builder text;
  text.begin_object().member("kind", kind_name(target.kind));
  if (needs_label(target.kind)) text.member("label", target.label);
  return std::move(text.end_object()).take();
}

TargetFilter TargetFilter::all() {
  TargetFilter filter(0, {});
  filter.everything_ = true;
  return filter;
}

TargetFilter TargetFilter::to(const ListenerTarget& target) {
  switch (target.kind) {
    case Kind::any:
      return all();
    case Kind::any_label:
      return drag_event(target.label);
    default:
      // One kind bit plus the label. For App the label is normally empty on both sides, so the
      // comparison in passes() still holds.
      return TargetFilter(bit(target.kind), target.label);
  }
}

// The bits are 8 for Window and 32 for WebviewWindow, together 40. A Webview subscription has bit
// 16, and 40 & 16 is 0, so it is turned away even when its label matches.
TargetFilter TargetFilter::window_event(std::string label) {
  return TargetFilter(bit(Kind::window) | bit(Kind::webview_window), std::move(label));
}

TargetFilter TargetFilter::drag_event(std::string label) {
  return TargetFilter(bit(Kind::window) | bit(Kind::webview) | bit(Kind::webview_window),
                      std::move(label));
}

bool TargetFilter::passes(const ListenerTarget& subscription) const {
  if (everything_ || subscription.kind == Kind::any) return true;
  return (kinds_ & bit(subscription.kind)) != 0 && subscription.label == label_;
}

}  // namespace morvella::bridge
