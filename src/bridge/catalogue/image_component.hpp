#pragma once
// The `image` component: images made by the page from RGBA bytes, kept in the calling web
// view's handle table (menu icons refer to them by rid). Decoding image files (PNG, ICO, …) is
// not part of this build: `from_bytes` and `from_path` refuse with a text that says so.
//
//   store.add(make_image_component(bridge.handles()));
//   // page: rid = await invoke('plugin:image|new', {rgba: [255,0,0,255], width: 1, height: 1})

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/resources/handle_table.hpp"
#include "command/component.hpp"
#include "support/result.hpp"

namespace morvella::bridge::catalogue {

inline constexpr std::string_view kImageDecodingUnsupported =
    "decoding image files is not supported; make the image from RGBA bytes with `new`";

// Four bytes per pixel, no more and no fewer; an image has at least one pixel.
Status check_rgba_size(std::size_t byte_count, std::uint32_t width, std::uint32_t height);

// `tables` must outlive the component (the bridge owns both).
command::ComponentPtr make_image_component(HandleTables& tables);

}  // namespace morvella::bridge::catalogue
