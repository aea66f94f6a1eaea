// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target of fonttool::RewriteFontDeclarations.
//
// An input holds the four font arguments, one a line, then the body:
//   proportional name \n proportional size \n monospace name \n monospace size \n body
// The arguments are brought into the form Refont accepts (MakeName,
// MakeSize); an input that is not valid UTF-8 is refused, as Refont never
// rewrites such a body.
//
// Besides the sanitizers' findings, every input is checked for:
//  (a) the result equals the plain reference of reference_rules.h (this and
//      (c) for bodies up to kReferenceLimit: the reference is quadratic);
//  (b) a second run changes nothing, except where the rules let it
//      (SecondRunMayChange);
//  (c) everything outside the styles is kept: text, comments, tag names and
//      every other attribute's value (rule 0);
//  (d) the result is no longer than the body (every fixed replacement
//      shortens its text) plus, for each "font-family:" of the body, what a
//      replacement text can add to the shortest pair it replaces;
//  (e) the call takes no more than kTimeBase + kTimePerByte for each byte
//      of the body and of the result (long names make the result much
//      longer than the body);
//  (f) the result is valid UTF-8.
// A failed check prints the arguments and the texts, then aborts.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <time.h>

#include "font_rules.h"
#include "reference_rules.h"

namespace {

using fonttool::FontChoice;
using fonttool::RewriteFontDeclarations;

constexpr std::size_t kReferenceLimit = 64 << 10;
constexpr std::string_view kFamily = "font-family:";
constexpr std::string_view kBreak = "10pt;\"><br /></span></p>";  // replacement 4 matches it
constexpr std::size_t kShortestPair = 25;  // "font-family:" "; font-size:" ";"
// Generous for a few KB, even instrumented: a linear pass takes tens of
// microseconds there, a quadratic one milliseconds.
constexpr auto kTimeBase = std::chrono::microseconds(500);
constexpr auto kTimePerByte = std::chrono::nanoseconds(100);

// Strict UTF-8, as the runtime decodes it: shortest forms, no surrogates,
// nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

std::size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// A font name as Refont accepts it: the raw line (valid UTF-8) without the
// characters it refuses (' " ; < > { } and control characters); never empty.
std::string MakeName(std::string_view raw) {
  std::string name;
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    const std::size_t len = Utf8Length(c);
    const bool c1_control = c == 0xC2 && static_cast<unsigned char>(raw[i + 1]) <= 0x9F;
    const bool refused =
        c < 0x20 || c == 0x7F || c1_control ||
        std::string_view("'\";<>{}").find(static_cast<char>(c)) != std::string_view::npos;
    if (!refused) name.append(raw, i, len);
    i += len;
  }
  return name.empty() ? "F" : name;
}

// A size as Refont accepts it: digits, optionally a point and more digits,
// not all zero.  Made of the raw line's digits and its first point.
std::string MakeSize(std::string_view raw) {
  std::string size;
  bool point = false;
  for (char c : raw) {
    if (c >= '0' && c <= '9') {
      size += c;
    } else if (c == '.' && !point) {
      point = true;
      size += c;
    }
  }
  if (size.empty() || size.front() == '.') size.insert(0, "0");
  if (size.back() == '.') size.pop_back();
  if (size.find_first_not_of("0.") == std::string::npos) size.insert(0, "1");
  return size;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

[[noreturn]] void Fail(const char* property, const FontChoice& f, std::string_view body,
                       std::string_view got, std::string_view want) {
  // Written as they are, NUL characters included.
  auto print = [](const char* label, std::string_view text) {
    std::fprintf(stderr, "%s (%zu bytes): \"", label, text.size());
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputs("\"\n", stderr);
  };
  std::fprintf(stderr, "\n*** font rules property failed: %s\n", property);
  print("proportional name", f.prop_name);
  print("proportional size", f.prop_size);
  print("monospace name", f.mono_name);
  print("monospace size", f.mono_size);
  print("body", body);
  print("got", got);
  if (!want.empty()) print("want", want);
  std::abort();
}

// Where the rules let a second run change the result.
// - Replacement 4 matches "10pt;\"><br /></span></p>" in it, as the value
//   of a font-size declaration.  Where that "10pt;" ends the proportional
//   text (a size of 10), replacement 4 breaks that text and the pair is
//   tested once more (rule 1 comes before rule 7): a proportional name
//   holding a monospace fragment then gets the monospace text; other names
//   get the proportional text back.
// - A font name holding "line-height" (as a declaration's name where a ":"
//   follows it; any is counted here): replacement 5 changes the text this
//   tool wrote, the pair is tested once more, and a monospace text gets its
//   blank a second time or turns proportional; a proportional name that then
//   holds a fragment turns monospace.
bool SecondRunMayChange(std::string_view once, const FontChoice& f) {
  constexpr std::string_view kLineHeight = "line-height";
  const std::string prop = reference::PropReplacement(f);
  auto holds = [&](bool monospace) {  // the text in either quotes
    for (char quote : {'\'', '"'}) {
      const std::string text =
          monospace ? reference::MonoReplacement(f, quote) : reference::PropReplacement(f, quote);
      if (once.find(text) != std::string_view::npos) return true;
    }
    return false;
  };
  // The name as replacement 5 leaves it inside a tag.
  const bool prop_reads_mono = reference::IsMonospace(
      reference::tags::FixedReplacements(std::string(f.prop_name), /*everywhere=*/true));
  const std::string text(once);
  for (std::size_t at = once.find(kBreak); at != std::string_view::npos;
       at = once.find(kBreak, at + 1)) {
    const std::size_t end = at + 5;  // of "10pt;"
    if (!reference::BreakSizeEndsAt(text, end)) continue;  // no font-size: 4 leaves it
    const bool ends_prop =
        end >= prop.size() && once.substr(end - prop.size(), prop.size()) == prop;
    if (!ends_prop || prop_reads_mono) return true;
  }
  if (f.mono_name.find(kLineHeight) != std::string_view::npos && holds(true)) return true;
  return f.prop_name.find(kLineHeight) != std::string_view::npos && prop_reads_mono && holds(false);
}

// Processor time of this thread: time spent waiting for a processor while
// other programs run does not count.
std::chrono::nanoseconds ThreadTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

template <typename F>
std::chrono::nanoseconds Timed(F&& call) {
  const auto start = ThreadTime();
  call();
  return ThreadTime() - start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!IsValidUtf8(input)) return -1;  // not kept in the corpus
  std::string_view lines[4];
  std::string_view rest = input;
  for (std::string_view& line : lines) {
    const std::size_t nl = rest.find('\n');
    line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  const std::string_view body = rest;
  const std::string prop_name = MakeName(lines[0]), prop_size = MakeSize(lines[1]);
  const std::string mono_name = MakeName(lines[2]), mono_size = MakeSize(lines[3]);
  const FontChoice fonts{prop_name, prop_size, mono_name, mono_size};
  const std::string prop = reference::PropReplacement(fonts);
  const std::string mono = reference::MonoReplacement(fonts);

  std::string once;
  std::chrono::nanoseconds took = Timed([&] { once = RewriteFontDeclarations(body, fonts); });
  const auto budget = kTimeBase + kTimePerByte * static_cast<long>(body.size() + once.size());
  // A slow call is measured again, a little later, before it counts: a
  // shared processor or its caches may have been busy with other programs.
  for (int retry = 0; retry < 8 && took > budget; ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    took = std::min(took, Timed([&] { RewriteFontDeclarations(body, fonts); }));
  }
  if (took > budget) {
    char what[96];
    std::snprintf(what, sizeof what, "(e) time: %lld us, more than %lld us",
                  static_cast<long long>(took.count() / 1000),
                  static_cast<long long>(budget.count() / 1000));
    Fail(what, fonts, body, once, {});
  }

  if (body.size() <= kReferenceLimit) {
    const std::string want = reference::Rewrite(body, fonts);
    if (once != want) Fail("(a) equals the reference", fonts, body, once, want);
  }

  if (body.size() <= kReferenceLimit &&
      reference::OutsideStyles(once) != reference::OutsideStyles(std::string(body))) {
    Fail("(c) everything outside the styles kept", fonts, body, once, {});
  }

  const std::size_t families = Count(body, kFamily);
  const std::size_t longest = std::max(prop.size(), mono.size());
  if (once.size() > body.size() + families * (longest - kShortestPair)) {
    Fail("(d) bounded growth", fonts, body, once, {});
  }

  if (!IsValidUtf8(once)) Fail("(f) valid UTF-8", fonts, body, once, {});

  if (!SecondRunMayChange(once, fonts)) {
    const std::string twice = RewriteFontDeclarations(once, fonts);
    if (twice != once) Fail("(b) second run changes nothing", fonts, body, twice, once);
  }
  return 0;
}
