/*
 * Reads the updater's three documents into plain structs and refuses each one at its first fault.
 * A manifest is trusted in steps: its outer object must give base64url "body" and "signature"
 * strings, the signature must verify over the decoded body bytes with the given public key, and
 * only then is the body parsed (read_body, read_platform). The file list gets its trust from the
 * manifest: its whole text must hash to the platform's files_sha512 before any JSON in it is read.
 * Every path in all three documents passes release_path_ok, which also applies
 * release_path_reserved.
 */
#include "online/release.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core/text.h"
#include "net/connect_token.h"
#include "net/crypto.h"
#include "online/json_read.h"

namespace qm {

// The signing seed lives with whoever publishes releases; this is its public half.
const std::array<uint8_t, 32> RELEASE_PUBLIC_KEY = {
    0x18, 0x4c, 0x3e, 0xa8, 0xf1, 0x2e, 0xc1, 0xa9, 0xf3, 0x32, 0x58, 0x32, 0xc6, 0x4d, 0x06, 0xdc,
    0x32, 0x89, 0xda, 0x97, 0x82, 0x40, 0xc0, 0xb4, 0xf8, 0x70, 0x12, 0x8b, 0x94, 0xb2, 0xe6, 0x43,
};

namespace {

// A cap on the base64url text only; the decoded body is held to RELEASE_MAX_BODY_BYTES separately,
// and that smaller cap is the one that decides.
constexpr size_t MAX_BODY_TEXT = 131072;
// The decoded signature must still have exactly ED25519_SIGNATURE_BYTES; this cap only keeps an
// oversized string from being read.
constexpr size_t MAX_SIGNATURE_TEXT = 128;
constexpr size_t MAX_PATH_BYTES = 255;
constexpr size_t MAX_PLATFORM_BYTES = 32;

const char* const NOT_SIGNED = "latest.json isn't a signed release";
const char* const NOT_BASE64URL = "latest.json's body or signature isn't base64url";
const char* const WRONG_KEY = "latest.json's signature isn't the release key's";
const char* const BAD_BODY = "the release's body isn't one this game reads";
const char* const LIST_NOT_SIGNED = "the file list isn't the one the release signed";
const char* const BAD_LIST = "the file list isn't one this game reads";
const char* const BAD_ENTRY = "the file list has an entry this game won't write";
// The path named, on one line: the publisher looks for it in the list.
std::string reserved_entry(std::string_view path) {
  return "the file list names " + qm::quoted(one_line(path)) +
         ", a path that the updater keeps for its own files, so this release can't be installed";
}

// Returns false so that a failure path is a single `return release_fail(...)`; err may be null.
bool release_fail(std::string* err, std::string text) {
  if (err) *err = std::move(text);
  return false;
}

// Exactly length characters, lower case only: an upper-case digest fails, so a later plain string
// comparison with sha512_hex's output is enough.
bool lower_hex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A download entry's fields, read but used by no updater step.
bool read_download(yyjson_val* platform, ReleasePlatform* out) {
  yyjson_val* download = json_key(platform, "download");
  if (!yyjson_is_obj(download)) return false;
  return take_string(download, "path", MAX_PATH_BYTES, &out->download_path) &&
         take_uint(download, "size", RELEASE_MAX_FILE_SIZE, &out->download_size) &&
         take_string(download, "sha256", 64, &out->download_sha256);
}

// The download paths pass release_path_ok too, so a platform naming "../x" or a reserved part is
// refused like malformed JSON, and the error names the platform.
bool read_platform(std::string_view name, yyjson_val* value, ReleasePlatform* out) {
  if (!yyjson_is_obj(value)) return false;
  if (!take_string(value, "files", MAX_PATH_BYTES, &out->files) ||
      !take_string(value, "files_sha512", 128, &out->files_sha512) || !read_download(value, out)) {
    return false;
  }
  return name.size() <= MAX_PLATFORM_BYTES && lower_hex(out->files_sha512, 128) &&
         lower_hex(out->download_sha256, 64) && release_path_ok(out->files) && release_path_ok(out->download_path);
}

// Schema must be exactly 1, so a body in any other schema is refused rather than half-read; build
// 0 is refused, as installed_read also does.
bool read_body(std::string_view body, ReleaseInfo* out, std::string* err) {
  JsonDoc doc;
  yyjson_val* root = read_object(body, &doc);
  uint64_t schema = 0;
  if (!root || !take_uint(root, "schema", 1000, &schema) || schema != 1 ||
      !take_string(root, "version", 16, &out->version) || !version_ok(out->version) ||
      !take_uint(root, "build", RELEASE_MAX_BUILD, &out->build) || out->build == 0 ||
      !take_string(root, "released_at", 40, &out->released_at)) {
    return release_fail(err, BAD_BODY);
  }
  yyjson_val* platforms = json_key(root, "platforms");
  if (!yyjson_is_obj(platforms)) return release_fail(err, BAD_BODY);

  yyjson_obj_iter it = yyjson_obj_iter_with(platforms);
  while (yyjson_val* key = yyjson_obj_iter_next(&it)) {
    const std::string name(yyjson_get_str(key), yyjson_get_len(key));
    ReleasePlatform platform;
    if (!read_platform(name, yyjson_obj_iter_get_val(key), &platform)) {
      *out = ReleaseInfo{};
      return release_fail(err, "the release's platform " + name + " isn't one this game reads");
    }
    // A repeated name replaces the earlier entry: the last one is the one signed last.
    out->platforms[name] = std::move(platform);
  }
  return true;
}

}  // namespace

bool release_path_reserved(std::string_view path) {
  // With no '/', find gives npos and substr keeps the whole path, so "journal.txt" and
  // "journal.txt/x" are reserved, but "a/journal.txt" is not.
  const std::string_view first = path.substr(0, path.find('/'));
  if (first == UPDATE_JOURNAL_NAME || first == UPDATE_JOURNAL_UNREADABLE_NAME) return true;
  // Every part: a folder named like a put's temporary goes with that
  // temporary of the file beside it. The other names the updater makes at
  // the top only, but a release holds none of them anywhere, so that no
  // folder of the game looks like the updater's own.
  for (size_t start = 0; start <= path.size();) {
    // find gives npos after the last '/', and min clamps it to the end; start then becomes size +
    // 1, which ends the loop. For "a/b.part" the parts are "a" and "b.part", and the second is
    // reserved.
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (part.ends_with(UPDATE_PART_SUFFIX) || part == UPDATE_BACKUP_NAME ||
        part.starts_with(INSTALL_WRITE_CHECK_NAME)) {
      return true;
    }
    start = slash + 1;
  }
  return false;
}

bool release_path_ok(std::string_view path) {
  // A leading or trailing '/' is refused here; empty segments inside the path, as in "a//b", are
  // caught by the loop below.
  if (path.empty() || path.size() > MAX_PATH_BYTES || path.front() == '/' || path.back() == '/') return false;
  if (release_path_reserved(path)) return false;
  size_t start = 0;
  // i == size closes the last segment, which has no '/' after it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view segment = path.substr(start, i - start);
      if (segment.empty() || segment == "." || segment == "..") return false;
      start = i + 1;
      continue;
    }
    const auto c = static_cast<unsigned char>(path[i]);
    // Bytes 128 and above pass, so UTF-8 names are accepted; only ASCII control bytes, DEL, ':'
    // and '\' are refused.
    if (c < 32 || c == 127 || c == ':' || c == '\\') return false;
  }
  return true;
}

bool version_ok(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.')) return false;
  }
  return true;
}

bool release_read(std::string_view text, const uint8_t* public_key, ReleaseInfo* out, std::string* err) {
  *out = ReleaseInfo{};
  JsonDoc doc;
  yyjson_val* root = read_object(text, &doc);
  std::string body_text;
  std::string signature_text;
  if (!root || !take_string(root, "body", MAX_BODY_TEXT, &body_text) ||
      !take_string(root, "signature", MAX_SIGNATURE_TEXT, &signature_text)) {
    return release_fail(err, NOT_SIGNED);
  }

  // Sized to the text's length, which base64url decoding never exceeds; it is cut to the decoded
  // length only after the size check.
  std::string body(body_text.size(), '\0');
  size_t body_length = 0;
  uint8_t signature[ED25519_SIGNATURE_BYTES];
  size_t signature_length = 0;
  if (!base64url_decode(body_text, reinterpret_cast<uint8_t*>(body.data()), body.size(), &body_length) ||
      !base64url_decode(signature_text, signature, sizeof signature, &signature_length) ||
      signature_length != ED25519_SIGNATURE_BYTES || body_length > RELEASE_MAX_BODY_BYTES) {
    return release_fail(err, NOT_BASE64URL);
  }
  body.resize(body_length);
  // Verifies the decoded bytes, not the base64url text, and verification comes before any parsing,
  // so unsigned JSON is never read.
  if (!ed25519_verify(signature, public_key, reinterpret_cast<const uint8_t*>(body.data()), body.size())) {
    return release_fail(err, WRONG_KEY);
  }
  return read_body(body, out, err);
}

bool release_files_read(std::string_view text, std::string_view expected_sha512, std::vector<ReleaseFile>* out,
                        std::string* err, bool* reserved) {
  out->clear();
  if (reserved) *reserved = false;
  uint8_t digest[SHA512_BYTES];
  // The hash covers the exact bytes, whitespace and key order included: any change to the list at
  // all gives LIST_NOT_SIGNED.
  sha512(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  if (sha512_hex(digest) != expected_sha512) return release_fail(err, LIST_NOT_SIGNED);

  JsonDoc doc;
  yyjson_val* root = read_object(text, &doc);
  yyjson_val* files = json_key(root, "files");
  if (!yyjson_is_arr(files) || yyjson_arr_size(files) > RELEASE_MAX_FILES) return release_fail(err, BAD_LIST);

  out->reserve(yyjson_arr_size(files));
  // Views into the parsed document, which outlives the loop.
  std::unordered_set<std::string_view> seen;
  seen.reserve(yyjson_arr_size(files));
  yyjson_arr_iter it = yyjson_arr_iter_with(files);
  while (yyjson_val* entry = yyjson_arr_iter_next(&it)) {
    ReleaseFile file;
    // Read on its own so that seen holds views into the parsed document: file.path is moved into
    // *out at the end of each pass and would leave a view dangling.
    yyjson_val* path = json_key(entry, "path");
    // A path repeated byte for byte fails the insert and refuses the whole list with BAD_ENTRY, or
    // with the reserved message when that path is reserved.
    const bool ok = yyjson_is_obj(entry) && yyjson_obj_size(entry) > 0 &&
                    take_string(entry, "path", MAX_PATH_BYTES, &file.path) &&
                    take_uint(entry, "size", RELEASE_MAX_FILE_SIZE, &file.size) &&
                    take_string(entry, "sha512", 128, &file.sha512) && take_bool(entry, "exec", true, &file.exec) &&
                    release_path_ok(file.path) && lower_hex(file.sha512, 128) &&
                    seen.insert(std::string_view(yyjson_get_str(path), yyjson_get_len(path))).second;
    if (!ok) {
      out->clear();
      // A path that reads whole, whatever else of its entry doesn't.
      const bool named = !file.path.empty() && release_path_reserved(file.path);
      // Set only on failure and only true for a reserved path, so a caller can tell a publisher's
      // list that no retry will mend from a download that went wrong.
      if (reserved) *reserved = named;
      return release_fail(err, named ? reserved_entry(file.path) : BAD_ENTRY);
    }
    out->push_back(std::move(file));
  }
  return true;
}

bool installed_read(std::string_view text, InstalledRelease* out) {
  *out = InstalledRelease{};
  JsonDoc doc;
  yyjson_val* root = read_object(text, &doc);
  std::string channel;
  // Filled apart from *out and moved in only once everything has been read, so every failure
  // leaves *out at its default, with build 0.
  InstalledRelease read;
  // Only the "live" channel is accepted; the platform is checked for length alone, not against the
  // manifest's platform names.
  bool ok = root && take_string(root, "channel", 16, &channel) && channel == "live" &&
            take_string(root, "version", 16, &read.version) && version_ok(read.version) &&
            take_uint(root, "build", RELEASE_MAX_BUILD, &read.build) && read.build != 0 &&
            take_string(root, "platform", MAX_PLATFORM_BYTES, &read.platform);
  yyjson_val* paths = json_key(root, "paths");
  ok = ok && yyjson_is_arr(paths) && yyjson_arr_size(paths) <= RELEASE_MAX_FILES;
  if (!ok) return false;
  read.paths.reserve(yyjson_arr_size(paths));
  yyjson_arr_iter it = yyjson_arr_iter_with(paths);
  while (yyjson_val* path = yyjson_arr_iter_next(&it)) {
    // A non-string entry, or a path that release_path_ok refuses, rejects the whole file, not only
    // that entry.
    if (!yyjson_is_str(path)) return false;
    std::string text_path(yyjson_get_str(path), yyjson_get_len(path));
    if (!release_path_ok(text_path)) return false;
    read.paths.push_back(std::move(text_path));
  }
  *out = std::move(read);
  return true;
}

}  // namespace qm
