/*
 * Serves pages kept Brotli-compressed in a PageTable. serve_page turns the path into a key, and
 * read_page finds the entry by exact key and inflates it. content_type_of picks the MIME type from
 * the key's extension, and page_policy adds the security policy to HTML replies only. Any entry
 * that is missing or fails to inflate becomes a plain-text 404.
 */
#include "zuvo/app/page_table.h"

#include <brotli/decode.h>

#include <memory>

namespace zuvo::app {

// This is a linear scan, so when two entries share a key the first one wins.
const PageFile* find_page(const PageTable& table, std::string_view key) {
  for (const PageFile& file : table.files) {
    if (file.key == key) return &file;
  }
  return nullptr;
}

std::optional<std::string> read_page(const PageTable& table, std::string_view key) {
  const PageFile* file = find_page(table, key);
  if (file == nullptr) return std::nullopt;
  // The unique_ptr's deleter destroys the decoder on every return path.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  size_t available_in = file->brotli.size();
  const uint8_t* next_in = file->brotli.data();
  char buffer[16384];
  for (;;) {
    size_t available_out = sizeof(buffer);
    uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Each round appends whatever the decoder wrote into the 16 KiB buffer, so a 40 KiB page takes
    // three rounds.
    out.append(buffer, sizeof(buffer) - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one stream.
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // A full buffer means another round with a fresh buffer; the input is never refilled, because
    // the whole entry was given at once.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // An error, or input that ends before the stream does.
    return std::nullopt;
  }
}

std::string page_policy(const PageTable& table) {
  std::string policy(table.policy);
  if (!table.script_src.empty()) {
    if (!policy.empty()) policy += "; ";
    policy += "script-src ";
    policy += table.script_src;
  }
  return policy;
}

std::string_view content_type_of(const PageTable& table, std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // The dot counts only after the last slash: "/docs/app.js" gives ".js", while "/v1.2/readme"
  // falls through to the default.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view extension = key.substr(dot);
    for (const ContentType& type : table.content_types) {
      if (type.extension == extension) return type.type;
    }
  }
  return "application/octet-stream";
}

PageResponse serve_page(const PageTable& table, std::string_view path) {
  // Both the empty path and "/" serve the index page.
  const std::string key = (path.empty() || path == "/") ? std::string("/index.html") : std::string(path);
  auto body = read_page(table, key);
  if (!body) return PageResponse{.status = 404, .content_type = "text/plain; charset=utf-8", .policy = std::nullopt, .body = "not found"};
  PageResponse response{.status = 200, .content_type = std::string(content_type_of(table, key)), .policy = std::nullopt,
                        .body = std::move(*body)};
  if (key.ends_with(".html")) response.policy = page_policy(table);
  return response;
}

}  // namespace zuvo::app
