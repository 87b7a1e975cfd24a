# Writes page_assets.cpp: the page's files as raw string literals, so that the module carries
# them and reads no file at run time. Run by the build with -DSOURCE=<page folder> -DOUTPUT=<file>.
set(delimiter "page_asset")
set(entries "")
function(embed path file type)
  file(READ ${SOURCE}/${file} content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the literal's delimiter )${delimiter}\"")
  endif()
  set(entries "${entries}    {\"${path}\", {R\"${delimiter}(${content})${delimiter}\", \"${type}\"}},\n"
      PARENT_SCOPE)
endfunction()
embed("/" page.html "text/html$<SEMICOLON> charset=utf-8")
embed("/page.js" page.js "text/javascript$<SEMICOLON> charset=utf-8")
embed("/page.css" page.css "text/css$<SEMICOLON> charset=utf-8")
string(REPLACE "$<SEMICOLON>" ";" entries "${entries}")
file(WRITE ${OUTPUT}.new "// Made by platform/web/embed_page.cmake from platform/web/page/: do not edit.
#include \"platform/web/page_assets.h\"

#include <cstring>
#include <utility>

namespace pellamorvint {

namespace {
const std::pair<std::string_view, PageAsset> assets[] = {
${entries}};
}  // namespace

const PageAsset* pageAssetAt(std::string_view path) {
  if (path == \"/index.html\") path = \"/\";
  for (const auto& [at, asset] : assets) {
    if (at == path) return &asset;
  }
  return nullptr;
}

std::size_t pageAssetsSize() {
  std::size_t size = 0;
  for (const auto& [at, asset] : assets) size += asset.text.size();
  return size;
}

}  // namespace pellamorvint
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
