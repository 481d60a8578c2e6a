// The page table: every file of the frontend folder, compressed into the executable at build
// time as one brotli stream each, and how the app scheme serves it.
//
// Keys are "/" and the file's path inside the frontend folder ("/index.html",
// "/src/app.js"); a look-up is an exact, case-sensitive match. Every read decodes afresh;
// nothing is cached. The serving rules (policy, script-src, content types) come from
// app/config/page-serving.json, the same file the page tests' server reads.
//
// Read-only constant data: callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::app {

struct PageFile {
  std::string_view key;
  std::span<const unsigned char> brotli;
};

struct ContentType {
  std::string_view extension;  // ".html"
  std::string_view type;       // "text/html; charset=utf-8"
};

struct PageTable {
  std::span<const PageFile> files;
  std::string_view policy;      // the configured policy, without script-src
  std::string_view script_src;  // the sources script-src gets on every HTML page
  std::span<const ContentType> content_types;
};

// The table built from ui/ (generated at build time).
const PageTable& builtin_page_table();

// The stored stream of a key, or none.
const PageFile* find_page(const PageTable& table, std::string_view key);

// The decoded bytes of a key; none when there is no such key or its stream does not decode.
std::optional<std::string> read_page(const PageTable& table, std::string_view key);

// The policy header of an HTML page: the configured policy and "script-src " with the
// configured sources.
std::string page_policy(const PageTable& table);

// The content type of a key by its extension; "application/octet-stream" when unknown.
std::string_view content_type_of(const PageTable& table, std::string_view key);

// What the app scheme answers for a request path ("/", "/src/app.js"): the root means
// "/index.html"; a path that names no file gets 404.
struct PageResponse {
  int status = 200;
  std::string content_type;
  std::optional<std::string> policy;  // only on HTML pages
  std::string body;
};
PageResponse serve_page(const PageTable& table, std::string_view path);

}  // namespace zuvo::app
