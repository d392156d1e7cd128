// The terminal key decoder on any byte stream: fed whole or cut into pieces
// at any points, it gives the same keys, as long as the wait runs out only
// after the last piece. An incomplete sequence left waiting is decoded by
// finish(), after which nothing waits.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "posix/terminal/key_decoder.h"

namespace {

std::vector<zolf::host::DecodedKey> decode(zolf::host::KeyDecoder::Options options, const std::string& bytes,
                                           const std::vector<size_t>& cuts) {
  zolf::host::KeyDecoder decoder(options);
  std::vector<zolf::host::DecodedKey> keys;
  size_t from = 0;
  for (size_t cut : cuts) {
    decoder.feed(std::string_view(bytes).substr(from, cut - from), &keys);
    from = cut;
  }
  decoder.feed(std::string_view(bytes).substr(from), &keys);
  decoder.finish(&keys);
  if (decoder.incomplete()) {
    std::fprintf(stderr, "bytes still waiting after finish()\n");
    std::abort();
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  zolf::host::KeyDecoder::Options options;
  options.eraseByte = in.ConsumeBool() ? 0x7F : 0x08;
  options.utf8 = in.ConsumeBool();
  const size_t cutCount = in.ConsumeIntegralInRange<size_t>(0, 16);
  std::vector<size_t> cutSeeds;
  for (size_t i = 0; i < cutCount; ++i) cutSeeds.push_back(in.ConsumeIntegral<uint16_t>());
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  std::vector<size_t> cuts;
  for (size_t seed : cutSeeds) cuts.push_back(bytes.empty() ? 0 : seed % (bytes.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  // Every byte on its own, too.
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);

  const auto whole = decode(options, bytes, {});
  const auto pieces = decode(options, bytes, cuts);
  const auto single = decode(options, bytes, everyByte);
  if (whole != pieces || whole != single) {
    std::fprintf(stderr, "keys differ: %zu whole, %zu in %zu pieces, %zu byte by byte\n", whole.size(),
                 pieces.size(), cuts.size() + 1, single.size());
    std::abort();
  }
  return 0;
}
