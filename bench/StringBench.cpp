// Task-allocator strings beside the standard library's:
// - WString append of 1 to 64 units, a million times: one text receives a
//   million pieces, piece i holding i % 64 + 1 units;
// - a short WString made from a text and destroyed, beside a std::u16string
//   of the same text (16 units, past the standard string's inline buffer,
//   so that both take a block from the heap);
// - WStringList receiving 10 to a million strings one by one, beside a
//   std::vector<std::u16string> receiving the same texts.
#include "osdep/TaskString.h"
#include "osdep/WStringList.h"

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

// A registry value name's length: 16 units.
const WCHAR kShortText[] = QV_W("ShowReleaseAsser");

template <class Text>
void MakeShort(benchmark::State& state) {
  const WCHAR* volatile source = kShortText;  // read at every call, as a caller's text is
  for (auto _ : state) {
    const Text text(source);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
}

void BM_ShortWString(benchmark::State& state) { MakeShort<qv::brel::WString>(state); }
void BM_ShortU16String(benchmark::State& state) { MakeShort<std::u16string>(state); }

// Texts of 8 to 23 units, different from one element to the next.
template <class Text>
std::vector<Text> ElementTexts() {
  std::vector<Text> texts;
  for (int i = 0; i < 16; ++i) {
    std::u16string text = u"element-";
    text.append(static_cast<std::size_t>(i), static_cast<char16_t>(u'a' + i));
    texts.emplace_back(reinterpret_cast<const WCHAR*>(text.c_str()));
  }
  return texts;
}

// state.range(0) strings pushed one by one into a new list, which is then
// destroyed; the cost per string is what the growth table shows.
template <class List, class Text>
void FillList(benchmark::State& state) {
  const std::vector<Text> texts = ElementTexts<Text>();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    List list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(texts[i % texts.size()]);
    benchmark::DoNotOptimize(&list);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WStringListPush(benchmark::State& state) {
  FillList<qv::brel::WStringList, qv::brel::WString>(state);
}
void BM_U16StringVectorPush(benchmark::State& state) {
  FillList<std::vector<std::u16string>, std::u16string>(state);
}

void ListSizes(benchmark::internal::Benchmark* b) {
  for (int n : {10, 1000, 100000, 1000000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_WStringAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_U16StringAppend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortWString);
BENCHMARK(BM_ShortU16String);
BENCHMARK(BM_WStringListPush)->Apply(ListSizes);
BENCHMARK(BM_U16StringVectorPush)->Apply(ListSizes);
