/*
 * Serves the commands with which a page makes an image from RGBA bytes and reads back its pixels
 * or size. Creation checks the byte count against the dimensions, stores the image and answers
 * with its rid. The later commands look that rid up in the calling web view's table, so a rid has
 * meaning only together with the web view's label.
 */
#include "bridge/catalogue/image_component.hpp"

#include <string>
#include <vector>

#include "bridge/catalogue/image_resource.hpp"
#include "support/checked_number.hpp"

namespace morvella::bridge::catalogue {

Status check_rgba_size(std::size_t byte_count, std::uint32_t width, std::uint32_t height) {
  // Zero needs its own refusal: the product below would be 0 and an empty byte list would match
  // it.
  if (width == 0 || height == 0) {
    return fail("an image needs a width and a height of at least 1, got " + std::to_string(width) +
                "x" + std::to_string(height));
  }
  // The checked product yields nothing instead of a wrapped, smaller number that a short buffer
  // could match.
  const auto expected = checked::product({width, height, 4});
  if (!expected) {
    return fail("a " + std::to_string(width) + "x" + std::to_string(height) +
                " image is too large to exist");
  }
  // A 2x3 image needs 2 × 3 × 4 = 24 bytes, so 23 and 25 are both refused.
  if (byte_count != *expected) {
    return fail("a " + std::to_string(width) + "x" + std::to_string(height) + " image needs " +
                std::to_string(*expected) + " RGBA bytes (4 per pixel), got " +
                std::to_string(byte_count));
  }
  return {};
}

namespace {

class ImageComponent : public command::Component {
 public:
  explicit ImageComponent(HandleTables& tables) : Component("image"), tables_(tables) {
    declare("new", command::Runs::at_once,
            [this](const command::CommandCall& call) -> Result<json::Value> {
              std::vector<std::uint8_t> rgba;
              std::uint32_t width = 0, height = 0;
              MORVELLA_TRY(command::Arguments(call)
                               .required("rgba", rgba)
                               .required("width", width)
                               .required("height", height)
                               .finish());
              MORVELLA_TRY(check_rgba_size(rgba.size(), width, height));
              auto image = std::make_shared<ImageResource>(std::move(rgba), width, height);
              return json::Value::unsigned_integer(tables_.webview(call.webview_label).add(image));
            });
    // The bytes go to the page as they are, not as JSON.
    declare_answering("rgba", command::Runs::at_once, [this](command::CommandCall call) {
      auto image = find(call);
      // This handler returns nothing, so a failed lookup has to be answered through the call, and
      // the return keeps the reply below from following it.
      if (!image) return call.respond(image.error());
      call.reply(command::CommandResponse::raw((*image)->rgba()));
    });
    declare(
        "size", command::Runs::at_once,
        [this](const command::CommandCall& call) -> Result<json::Value> {
          auto image = MORVELLA_TRY(find(call));
          return json::Value::object({{"width", json::Value::unsigned_integer(image->width())},
                                      {"height", json::Value::unsigned_integer(image->height())}});
        });
    for (const char* decoder : {"from_bytes", "from_path"}) {
      declare(decoder, command::Runs::at_once,
              [](const command::CommandCall&) -> Result<json::Value> {
                return fail(std::string(kImageDecodingUnsupported));
              });
    }
  }

 private:
  Result<std::shared_ptr<ImageResource>> find(const command::CommandCall& call) {
    auto rid = MORVELLA_TRY(call.argument<std::uint32_t>("rid"));
    return tables_.webview(call.webview_label).get<ImageResource>(rid);
  }

  HandleTables& tables_;
};

}  // namespace

command::ComponentPtr make_image_component(HandleTables& tables) {
  return std::make_shared<ImageComponent>(tables);
}

}  // namespace morvella::bridge::catalogue
