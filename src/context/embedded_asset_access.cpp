#include <brotli/decode.h>

#include <algorithm>
#include <string>

#include "context/app_context.hpp"

namespace vornai_vizez_desktop::context {

const EmbeddedAsset* find_embedded_asset(const EmbeddedAssets& embedded, std::string_view key) {
  auto found = std::ranges::find(embedded.assets, key, &EmbeddedAsset::key);
  return found == embedded.assets.end() ? nullptr : &*found;
}

Result<std::string> decompress_embedded_asset(const EmbeddedAsset& asset) {
  std::string plain(asset.plain_size, '\0');
  std::size_t decoded_size = plain.size();
  // One shot into a buffer of the recorded size: a stream that needs more room, or leaves room over, is corrupt.
  BrotliDecoderResult result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded_size,
                                                       reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size) {
    return fail("embedded_asset_corrupt");
  }
  return plain;
}

}  // namespace vornai_vizez_desktop::context
