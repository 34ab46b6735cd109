/*
 * Turns a release's identity into marker text and back, and fetches that text from a folder under
 * a size limit. read_app_marker_text returns raw bytes without judging them; read_app_marker walks
 * them line by line, collects the three values and checks their form only after the last line.
 * write_app_marker checks nothing, so a malformed identity is noticed only when it is read back.
 * carries_app_marker looks at the file's type alone, never at its content.
 */
#include "update/install/app_marker.hpp"

#include <cstdint>
#include <vector>

#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "support/os_error.hpp"
#include "update/platform_key.hpp"

namespace morvella::update::install {
namespace {

// A std::string because missing_app_marker_text joins it with +, which a string_view does not
// offer.
const std::string kMarkerName(kAppMarkerName);

Error marker_error(const std::string& what) { return fail("the application marker " + what); }

// Digits fail too, so a line such as "key2=x" refuses the whole marker instead of being skipped as
// an unknown name.
bool is_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if ((c < 'a' || c > 'z') && c != '-') return false;
  }
  return true;
}

bool is_product(std::string_view product) {
  if (product.empty()) return false;
  for (char c : product) {
    if ((c < 'a' || c > 'z') && (c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

}  // namespace

std::string write_app_marker(const ReleaseIdentity& identity) {
  return "product=" + identity.product + "\nversion=" + to_string(identity.version) +
         "\nplatform=" + identity.platform + "\n";
}

Result<std::optional<ReleaseIdentity>> read_app_marker(std::string_view text) {
  // Comes first because back() below needs a non-empty text, and the earlier sentence would fail
  // as a line without "=".
  if (text.empty() || text == kEarlierMarkerText) return std::optional<ReleaseIdentity>();
  if (text.size() > kMaxAppMarkerBytes) {
    return marker_error("is longer than " + std::to_string(kMaxAppMarkerBytes) + " bytes");
  }
  // With a line break as last byte, find() below always succeeds: for "a=b\n" end is 3 and at
  // becomes 4, the size, which ends the loop.
  if (text.back() != '\n') return marker_error("does not end with a line break");
  std::optional<std::string> product;
  std::optional<std::string> version;
  std::optional<std::string> platform;
  std::vector<std::string> seen;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The first "=" splits the line, so "note=a=b" has the value "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !is_name(line.substr(0, equals))) {
      return marker_error("has a line that is not name=value: \"" + std::string(line) + "\"");
    }
    const std::string name(line.substr(0, equals));
    const std::string value(line.substr(equals + 1));
    // Runs before unknown names are dropped, so a repeated "channel" is refused as well.
    for (const std::string& earlier : seen) {
      if (earlier == name) return marker_error("names " + name + " twice");
    }
    seen.push_back(name);
    if (name == "product") product = value;
    if (name == "version") version = value;
    if (name == "platform") platform = value;
  }
  // An empty value still counts as named: "product=" passes here and fails below as a bad product.
  if (!product) return marker_error("names no product");
  if (!version) return marker_error("names no version");
  if (!platform) return marker_error("names no platform");
  if (!is_product(*product)) return marker_error("has a bad product: \"" + *product + "\"");
  auto parsed = parse_semver(*version);
  if (!parsed) {
    return marker_error("has a bad version \"" + *version + "\": " + parsed.error().message);
  }
  if (!is_platform_key(*platform)) return marker_error("has a bad platform: \"" + *platform + "\"");
  return std::optional<ReleaseIdentity>(
      ReleaseIdentity{std::move(*product), std::move(*parsed), std::move(*platform)});
}

Result<std::string> read_app_marker_text(const os::Fd& folder) {
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  const auto named = os::status_at(folder, kMarkerName);
  if (!named) return in_context(kMarkerName, named.error());
  if (!named->is_regular()) return marker_error("is not a regular file");
  auto file = os::open_file_at(folder, kMarkerName);
  if (!file) return in_context(kMarkerName, std::move(file).error());
  const auto info = MORVELLA_TRY(os::status(*file));
  // Compares the opened file with the one looked at above, so a file swapped in between the two
  // steps is refused.
  if (!info.is_regular() || !info.same_file(*named)) {
    return marker_error("changed while it was read");
  }
  // One byte more than allowed, so an overlong file shows itself: 4096 bytes pass, a 4097th fails.
  std::string text(kMaxAppMarkerBytes + 1, '\0');
  std::size_t got = 0;
  // One read may return less than asked for; only 0 means the end of the file.
  while (got < text.size()) {
    const std::size_t n = MORVELLA_TRY(os::read_up_to(
        *file, {reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got}));
    if (n == 0) break;
    got += n;
  }
  if (got > kMaxAppMarkerBytes) {
    return marker_error("is longer than " + std::to_string(kMaxAppMarkerBytes) + " bytes");
  }
  // Cuts the unused zero bytes, which would otherwise hide the final line break from
  // read_app_marker.
  text.resize(got);
  return text;
}

bool carries_app_marker(const std::filesystem::path& folder) {
  // A failed look counts as no marker, so the caller cannot tell the two apart.
  const auto marker = os::link_status(folder / kMarkerName);
  return marker && marker->is_regular();
}

std::string missing_app_marker_text(const std::filesystem::path& folder) {
  return "Not installed: " + folder.string() + " is not an application folder (it has no " +
         kMarkerName +
         " file at its top), and the updater replaces only a whole application folder";
}

}  // namespace morvella::update::install
