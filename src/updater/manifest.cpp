/*
 * Turns a parsed JSON release manifest into a Manifest, accepting either a per-target map under
 * "platforms" or a flat top-level url and signature. read_manifest checks fields one after another
 * and stops at the first bad one. Its messages come from type_error, missing and kind, so each
 * names the field and the offending value. The result holds exactly one of platforms or flat,
 * which choose_package relies on.
 */
#include "updater/manifest.h"

#include "common/url.h"

namespace updater {
namespace {

using Json = nlohmann::ordered_json;

// Strings go through dump(), so they keep their JSON quotes: the string abc gives string "abc",
// and 5 gives integer `5`.
std::string kind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Example: type_error("version", 5, "a string") gives invalid type: integer `5`, expected a string
// for `version`.
common::Error type_error(const std::string& key, const Json& v, const char* expected) {
  return common::make_error("invalid type: " + kind(v) + ", expected " + expected + " for `" + key +
                            "`");
}

common::Error missing(const char* key) {
  return common::make_error(std::string("missing field `") + key + "`");
}

// Absent and null alike give nothing.
const Json* find(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// There are three outcomes: an error when the field is present but not a string, an empty optional
// when it is absent or null, or the text.
common::Result<std::optional<std::string>> optional_string(const Json& obj, const char* key) {
  const Json* v = find(obj, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return type_error(key, *v, "a string");
  return std::optional<std::string>(v->get<std::string>());
}

// url is checked before signature, so an entry lacking both reports url. The url is stored in the
// form parse_absolute_url answers, and the signature as written.
common::Result<PackageEntry> read_entry(const std::string& target, const Json& v) {
  if (!v.is_object()) return type_error("platforms." + target, v, "a package entry object");
  auto url = optional_string(v, "url");
  if (!url) return common::make_error(url.error());
  if (!url.value()) return missing("url");
  auto sig = optional_string(v, "signature");
  if (!sig) return common::make_error(sig.error());
  if (!sig.value()) return missing("signature");
  auto parsed = parse_absolute_url(*url.value());
  if (!parsed) return common::make_error(parsed.error());
  return PackageEntry{parsed.value(), *sig.value()};
}

}  // namespace

common::Result<std::string> parse_absolute_url(const std::string& text) {
  auto url = common::parse_url(text);
  if (!url) return common::make_error(url.error());
  return url.value().href();
}

common::Result<Manifest> read_manifest(const Json& doc) {
  if (!doc.is_object())
    return common::make_error("invalid type: " + kind(doc) +
                              ", expected a release manifest object");
  Manifest m;

  // "name" is accepted in place of "version". Having both is reported as a duplicate `version`,
  // and a type error names whichever key was used.
  const Json* version = find(doc, "version");
  const Json* name = find(doc, "name");
  if (version && name) return common::make_error("duplicate field `version`");
  if (!version) version = name;
  if (!version) return missing("version");
  if (!version->is_string())
    return type_error(version == name ? "name" : "version", *version, "a string");
  auto parsed = parse_version(version->get<std::string>());
  if (!parsed) return common::make_error(parsed.error());
  m.version = std::move(parsed.value());

  auto notes = optional_string(doc, "notes");
  if (!notes) return common::make_error(notes.error());
  m.notes = notes.value();

  auto date = optional_string(doc, "pub_date");
  if (!date) return common::make_error(date.error());
  if (date.value()) {
    auto dt = parse_rfc3339(*date.value());
    if (!dt) return common::make_error("invalid value for `pub_date`: " + dt.error());
    m.pub_date = dt.value();
  }

  // Every entry is read, not only the target's, so any bad entry fails the manifest. ordered_json
  // keeps document order, so the first bad one is reported.
  if (const Json* platforms = find(doc, "platforms")) {
    if (!platforms->is_object())
      return type_error("platforms", *platforms, "a map of package entries");
    std::map<std::string, PackageEntry> entries;
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      auto entry = read_entry(it.key(), it.value());
      if (!entry) return common::make_error(entry.error());
      entries[it.key()] = entry.value();
    }
    m.platforms = std::move(entries);
  }

  // The top-level url is parsed even in the per-target form, where it goes unused, so an invalid
  // url still fails the manifest.
  auto url = optional_string(doc, "url");
  if (!url) return common::make_error(url.error());
  if (url.value()) {
    auto u = parse_absolute_url(*url.value());
    if (!u) return common::make_error(u.error());
    url.value() = u.value();
  }
  auto signature = optional_string(doc, "signature");
  if (!signature) return common::make_error(signature.error());

  if (!m.platforms) {
    if (!url.value())
      return common::make_error("the `url` field was not set on the updater response");
    if (!signature.value())
      return common::make_error("the `signature` field was not set on the updater response");
    m.flat = PackageEntry{*url.value(), *signature.value()};
  }
  return m;
}

common::Result<PackageEntry> choose_package(const Manifest& manifest, const std::string& target) {
  // platforms is dereferenced unchecked because read_manifest always sets it when flat is empty. A
  // flat entry is answered for any target.
  if (manifest.flat) return *manifest.flat;
  auto it = manifest.platforms->find(target);
  if (it == manifest.platforms->end())
    return common::make_error("the platform `" + target +
                              "` was not found on the response `platforms` object");
  return it->second;
}

}  // namespace updater
