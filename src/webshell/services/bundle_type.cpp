/*
 * Maps the three-letter package marker to a bundle kind, answering "app" when the marker or its
 * text is null, its length is not 3, or the code is unknown.
 */
#include "webshell/services/bundle_type.h"

#include <string_view>

namespace webshell::services {

std::string bundle_type_of(const PackageTypeMarker* marker) {
  if (marker == nullptr || marker->text == nullptr || marker->length != 3) return "app";
  std::string_view text(marker->text, 3);
  if (text == "DEB") return "deb";
  if (text == "RPM") return "rpm";
  if (text == "APP") return "appimage";
  if (text == "MSI") return "msi";
  if (text == "NSS") return "nsis";
  return "app";
}

}  // namespace webshell::services
