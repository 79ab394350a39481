// WString append of 1 to 64 units, a million times, beside std::u16string:
// one text receives a million pieces, piece i holding i % 64 + 1 units.
#include "osdep/TaskString.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kAppends = 1000000;
constexpr int kLongestPiece = 64;

template <class Text>
std::vector<Text> Pieces() {
  std::vector<Text> pieces;
  for (int n = 1; n <= kLongestPiece; ++n) {
    Text piece;
    for (int i = 0; i < n; ++i) {
      const WCHAR unit = static_cast<WCHAR>(u'a' + i % 26);
      piece.append(1, unit);
    }
    pieces.push_back(piece);
  }
  return pieces;
}

template <class Text>
void AppendPieces(benchmark::State& state) {
  const std::vector<Text> pieces = Pieces<Text>();
  for (auto _ : state) {
    Text text;
    for (int i = 0; i < kAppends; ++i) text.append(pieces[static_cast<std::size_t>(i % kLongestPiece)]);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

void BM_WStringAppend(benchmark::State& state) { AppendPieces<qv::brel::WString>(state); }
void BM_U16StringAppend(benchmark::State& state) { AppendPieces<std::u16string>(state); }

}  // namespace

BENCHMARK(BM_WStringAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_U16StringAppend)->Unit(benchmark::kMillisecond);
