#pragma once
// The page, its script and its style, compiled into the web module from platform/web/page/
// (nothing is read or downloaded at run time: plant networks are often offline).

#include <string_view>

namespace pellamorvint {

struct PageAsset {
  std::string_view text;
  const char* contentType;
};

// The asset served at `path` ("/", "/page.js", "/page.css"); nullptr for any other path.
const PageAsset* pageAssetAt(std::string_view path);

// All of them together, in bytes: the page's whole size.
std::size_t pageAssetsSize();

}  // namespace pellamorvint
