// The dashboard's files, compiled into tarnd so that it serves them with no file on disk and no
// path taken from a request: a lookup in a fixed table.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarn::daemon::web {

struct Asset {
  std::string_view path;  // as requested, "/" for the page
  std::string_view contentType;
  const unsigned char* data;
  std::size_t size;
};

const Asset* findAsset(std::string_view path);

}  // namespace tarn::daemon::web
