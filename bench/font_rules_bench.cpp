// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the rewriting rules on generated Qt rich-text documents of 10 KB,
// 1 MB and 10 MB: about one declaration pair per 150 bytes, most of them
// identical; runs of text paragraphs in proportional families with inline
// monospace spans, code listings in monospace families, empty lines and
// headings that hold the texts of the fixed replacements.  The generator
// writes the expected result next to the body; every benchmark checks the
// function's output against it before it measures.
//
// BM_RewriteLongNames gives both fonts names of 100 KB: the result is then
// mostly copies of the names.  Its speed, counted in bytes of the result,
// against BM_WriteLongNamesOut (the same result appended piece by piece to a
// string, as the rules write it) shows whether the names cost more than
// their copies.
//
//   font_rules_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "font_rules.h"

namespace {

const fonttool::FontChoice kFonts{"Arial", "11", "Courier New", "10"};
const std::string kLongProp = "Long Sans " + std::string(100'000 - 10, 'p');
const std::string kLongMono = "Long Mono " + std::string(100'000 - 10, 'm');
const fonttool::FontChoice kLongFonts{kLongProp, "11", kLongMono, "10"};

// The two texts that pairs become.
struct Replacements {
  std::string prop, mono;
  explicit Replacements(const fonttool::FontChoice& f)
      : prop("font-family:'" + std::string(f.prop_name) +
             "'; font-size:" + std::string(f.prop_size) + "pt;"),
        mono("font-family:'" + std::string(f.mono_name) +
             "'; font-size:" + std::string(f.mono_size) + "pt; ") {}
};

struct Document {
  std::string body;
  std::string expected;
  std::int64_t pairs = 0;
};

class DocumentWriter {
 public:
  DocumentWriter(Document& doc, const fonttool::FontChoice& fonts) : doc_(doc), new_(fonts) {}
  // Text that the rules leave as it is.
  void Same(std::string_view text) {
    doc_.body += text;
    doc_.expected += text;
  }
  // Text of a fixed replacement outside any pair.
  void Fixed(std::string_view from, std::string_view to) {
    doc_.body += from;
    doc_.expected += to;
  }
  // A family and size declaration pair, which becomes one replacement text
  // (unless, with the text after it, it reads one already), and the text
  // after it.  Sizes are never those of the fixed replacements here.
  void Pair(std::string_view family, std::string_view size, bool mono, std::string_view after) {
    std::string pair;
    pair.append("font-family:").append(family).append("; font-size:").append(size).append(";");
    doc_.body.append(pair).append(after);
    if ((pair + std::string(after)).compare(0, new_.mono.size(), new_.mono) == 0) {
      doc_.expected.append(pair);
    } else {
      doc_.expected.append(mono ? new_.mono : new_.prop);
    }
    doc_.expected.append(after);
    ++doc_.pairs;
  }
  // The same with a size that replacement 2, 3 or 4 changes first.
  void FixedSizePair(std::string_view family, std::string_view size, bool mono,
                     std::string_view after) {
    doc_.body.append("font-family:").append(family).append("; font-size:").append(size).append(";");
    doc_.body.append(after);
    doc_.expected.append(mono ? new_.mono : new_.prop).append(after);
    ++doc_.pairs;
  }

 private:
  Document& doc_;
  Replacements new_;
};

template <typename T, std::size_t N>
const T& Pick(std::mt19937& rng, const T (&items)[N]) {
  return items[rng() % N];
}

Document MakeDocument(std::size_t bytes, const fonttool::FontChoice& fonts) {
  static const char* const kProportional[] = {"'Ubuntu'", "'Noto Sans'", "'MS Shell Dlg 2'",
                                              "'Sans Serif'", "'Arial'"};
  static const char* const kMonospace[] = {"'Courier New'", "'DejaVu Sans Mono'", "'Consolas'",
                                           "'Monospace'"};
  static const char* const kSizes[] = {"9pt", "10pt", "11pt", "11pt", "8.25pt", "12pt"};
  static const char* const kExtras[] = {"", "", " font-weight:600;", " font-style:italic;",
                                        " color:#1f3a93;"};
  static const char* const kWords[] = {"the",    "notes",  "of",   "Tessary", "keep", "Grüße",
                                       "東京",   "naïve",  "code", "and",     "text", "list",
                                       "i < n;", "return", "x",    "&amp;",   "font"};
  constexpr std::string_view kBlock =
      " margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
      "-qt-block-indent:0; text-indent:0px;";

  std::mt19937 rng(20240611);
  Document doc;
  doc.body.reserve(bytes + 1024);
  doc.expected.reserve(bytes + bytes / 8 + 1024);
  DocumentWriter w(doc, fonts);
  w.Same(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
      "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><meta name=\"qrichtext\" "
      "content=\"1\" /><style type=\"text/css\">\np, li { white-space: pre-wrap; }\n"
      "</style></head><body style=\" ");
  w.Pair("'Ubuntu'", "11pt", false, " font-weight:400; font-style:normal;\">\n");

  auto words = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) w.Same(" ");
      w.Same(Pick(rng, kWords));
    }
  };
  // The document is made of sections, as notes are: runs of paragraphs in
  // one font with some bold, italic or inline-code spans, code listings of
  // up to forty lines, empty lines and headings.
  auto paragraph_start = [&](bool line_height) {
    w.Same("<p style=\"");
    if (line_height) {
      w.Same(" ");
      w.Fixed("line-height", "dummytag");
      w.Same(":120%;");
    }
    w.Same(kBlock);
    w.Same("\">");
  };
  while (doc.body.size() < bytes) {
    const unsigned kind = rng() % 10;
    if (kind < 6) {  // paragraphs of text, in two to five spans each
      const char* family = Pick(rng, kProportional);
      const char* size = Pick(rng, kSizes);
      for (unsigned paragraphs = 1 + rng() % 6; paragraphs > 0; --paragraphs) {
        paragraph_start(rng() % 10 == 0);
        for (unsigned spans = 2 + rng() % 4; spans > 0; --spans) {
          w.Same("<span style=\" ");
          if (rng() % 8 == 0) {  // inline code
            w.Pair("'Courier New'", size, true, "\">");
          } else {
            w.Pair(family, size, false, std::string(Pick(rng, kExtras)) + "\">");
          }
          words(1 + static_cast<int>(rng() % 3));
          w.Same("</span>");
        }
        w.Same("</p>\n");
      }
    } else if (kind < 8) {  // a code listing
      const char* family = Pick(rng, kMonospace);
      for (unsigned lines = 3 + rng() % 38; lines > 0; --lines) {
        paragraph_start(false);
        w.Same("<span style=\" ");
        w.Pair(family, "9pt", true, "\">    ");
        words(2 + static_cast<int>(rng() % 4));
        w.Same("</span></p>\n");
      }
    } else if (kind < 9) {  // empty lines: replacement 4 acts inside the pair
      const bool mono = rng() % 3 == 0;
      const char* family = mono ? "'Courier New'" : Pick(rng, kProportional);
      for (unsigned lines = 1 + rng() % 2; lines > 0; --lines) {
        w.Same("<p style=\"-qt-paragraph-type:empty;");
        w.Same(kBlock);
        w.Same("\"><span style=\" ");
        w.FixedSizePair(family, rng() % 2 ? "10pt" : "medium", mono, "\"><br /></span></p>\n");
      }
    } else {  // a heading
      w.Same("<p style=\" ");
      w.Fixed("margin-top:12px; margin-bottom:12px;", "margin-top:1px; margin-bottom:1px;");
      w.Same(" margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;\">");
      w.Same("<span style=\" ");
      w.FixedSizePair("'Noto Sans'", "large", false, " font-weight:600;\">");
      words(3);
      w.Same("</span></p>\n");
    }
  }
  w.Same("</body></html>");
  return doc;
}

// Documents are made once for each size and set of fonts.
const Document& DocumentOfSize(std::size_t bytes, const fonttool::FontChoice& fonts = kFonts) {
  static std::map<std::pair<std::size_t, std::string>, Document> documents;
  const auto key = std::make_pair(bytes, std::string(fonts.prop_name));
  auto it = documents.find(key);
  if (it == documents.end()) it = documents.emplace(key, MakeDocument(bytes, fonts)).first;
  return it->second;
}

// Speed counted in bytes of `counted` (the body, or the result).
void Report(benchmark::State& state, const Document& doc, const std::string& counted) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(counted.size()));
  state.counters["pairs"] = static_cast<double>(doc.pairs);
  state.counters["bytes_per_pair"] =
      static_cast<double>(doc.body.size()) / static_cast<double>(doc.pairs);
}

// Times the rules on `input` after checking that they give `expected`.
void TimeRewrite(benchmark::State& state, const Document& doc, const std::string& input,
                 const char* wrong_result, const fonttool::FontChoice& fonts = kFonts) {
  if (fonttool::RewriteFontDeclarations(input, fonts) != doc.expected) {
    state.SkipWithError(wrong_result);
    return;
  }
  for (auto _ : state) {
    std::string out = fonttool::RewriteFontDeclarations(input, fonts);
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, doc, &fonts == &kLongFonts ? doc.expected : input);
}

// A first run over a document.
void BM_Rewrite(benchmark::State& state) {
  const Document& doc = DocumentOfSize(static_cast<std::size_t>(state.range(0)));
  TimeRewrite(state, doc, doc.body, "the rewritten document is not the expected one");
}

// A second run with the same fonts: every pair already reads its replacement
// text, and the result equals the input.
void BM_RewriteAgain(benchmark::State& state) {
  const Document& doc = DocumentOfSize(static_cast<std::size_t>(state.range(0)));
  TimeRewrite(state, doc, doc.expected, "a second run changed the document");
}

// A first run with names of 100 KB, in bytes of the result.
void BM_RewriteLongNames(benchmark::State& state) {
  const Document& doc = DocumentOfSize(static_cast<std::size_t>(state.range(0)), kLongFonts);
  TimeRewrite(state, doc, doc.body, "the rewritten document is not the expected one", kLongFonts);
}

BENCHMARK(BM_Rewrite)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewriteAgain)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond);
// The floor of BM_RewriteLongNames: its result written out, a pair at a time.
void BM_WriteLongNamesOut(benchmark::State& state) {
  const Document& doc = DocumentOfSize(static_cast<std::size_t>(state.range(0)), kLongFonts);
  const std::size_t piece = doc.expected.size() / static_cast<std::size_t>(doc.pairs);
  for (auto _ : state) {
    const Replacements texts(kLongFonts);  // made and reserved for as the rules do
    std::string out;
    out.reserve(doc.body.size() + doc.body.size() / 8 + texts.prop.size() + texts.mono.size());
    for (std::size_t at = 0; at < doc.expected.size(); at += piece) {
      out.append(doc.expected, at, piece);
    }
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, doc, doc.expected);
}

BENCHMARK(BM_RewriteLongNames)->Arg(10 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteLongNamesOut)->Arg(10 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
