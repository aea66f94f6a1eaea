// The candidate scanner of the rewriting rules: one forward pass over the
// body that finds every "font-family:" and every match of the six fixed
// replacements, so that the rewriting never searches the same text twice.
//
// Why the fixed replacements can be found in the original body.  The six
// replacements run one after the other over the whole body:
//   1 "font-size:small;"                       -> "font-size:9pt;"
//   2 "font-size:medium;"                      -> "font-size:10pt;"
//   3 "font-size:large;"                       -> "font-size:12pt;"
//   4 "10pt;\"><br /></span></p>"              -> "0pt;\"><br /></span></p>"
//   5 "line-height"                            -> "dummytag"
//   6 "margin-top:12px; margin-bottom:12px;"   -> "margin-top:1px; margin-bottom:1px;"
// No pattern overlaps itself or another pattern, and no replacement text
// forms a new match of a later pattern together with its neighbours, with a
// single exception: replacement 2 writes "10pt;", which replacement 4 then
// matches when "\"><br /></span></p>" follows.  So the six passes give the
// same text as one left-to-right pass over the original body that replaces
// the disjoint matches of these seven texts (kFixedTexts below), where
// "font-size:medium;\"><br /></span></p>" (2 then 4) is tried before plain
// "font-size:medium;".  A "font-family:" never overlaps a match or a
// replacement text either, and every match and its replacement hold the same
// characters among ; < > " { } in the same order; a "; font-size:" after a
// family's ";" stands in both texts alike.  The scan of the declarations can
// therefore find "font-family:", ";", markup and "; font-size:" in the
// original body; only the texts it compares (the family text for the
// monospace test, the text checked against the replacement texts) have to be
// read with the fixed replacements applied.  The unit tests check all of this
// against six plain replace-all passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// x86-64 builds with GCC or Clang also carry a 32-byte search, chosen when
// the processor has AVX2 (-DTESSARY_SCAN_AVX2=0 leaves it out: the tests
// build the library so once more, to check the 16-byte search too).
#ifndef TESSARY_SCAN_AVX2
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSARY_SCAN_AVX2 1
#else
#define TESSARY_SCAN_AVX2 0
#endif
#endif

namespace fonttool::internal {

// The fixed replacements as they act on the original body.
enum FixedKind : std::uint8_t {
  kFixedSmall,
  kFixedMediumBeforeBreak,  // replacement 2 followed by replacement 4
  kFixedMedium,
  kFixedLarge,
  kFixedBreak,
  kFixedLineHeight,
  kFixedMargin,
  kFixedKindCount
};

struct FixedText {
  std::string_view from;
  std::string_view to;
};

inline constexpr FixedText kFixedTexts[kFixedKindCount] = {
    {"font-size:small;", "font-size:9pt;"},
    {"font-size:medium;\"><br /></span></p>", "font-size:0pt;\"><br /></span></p>"},
    {"font-size:medium;", "font-size:10pt;"},
    {"font-size:large;", "font-size:12pt;"},
    {"10pt;\"><br /></span></p>", "0pt;\"><br /></span></p>"},
    {"line-height", "dummytag"},
    {"margin-top:12px; margin-bottom:12px;", "margin-top:1px; margin-bottom:1px;"},
};

inline constexpr std::string_view kFamilyText = "font-family:";

// One match of a fixed replacement in the original body.
struct FixedMatch {
  std::size_t start;
  FixedKind kind;

  std::size_t end() const { return start + kFixedTexts[kind].from.size(); }
  std::string_view to() const { return kFixedTexts[kind].to; }
};

// Finds the candidates in chunks, in the order of their starts.  Each kind is
// recognised by three adjacent bytes at a fixed offset inside it (see
// kFixedSignatures in the .cpp file: "y:" of "font-family:", "ll;" of
// "small;", "r /" of "<br />" and so on), searched 64 (AVX2) or 16 (SSE2)
// positions at a time, and then checked in full.  The first bytes of the
// signatures differ in their low four bits, which lets the AVX2 search look
// them all up at once.
class CandidateScanner {
 public:
  explicit CandidateScanner(std::string_view body);

  // The start of the first "font-family:" at or after `pos`, or npos; or
  // kNotYet when the scan has passed `scan_until` without finding one.
  static constexpr std::size_t kNotYet = std::string_view::npos - 1;
  std::size_t NextFamily(std::size_t pos, std::size_t scan_until);
  // Signature positions before it are examined.
  std::size_t front() const { return front_; }

  // Makes sure every fixed match that starts before `bound` is in fixed().
  void FindFixedBefore(std::size_t bound) {
    while (front_ < body_.size() && front_ < bound + kMaxSignatureOffset) ScanChunk();
  }

  // After the last NextFamily: families are no longer kept.
  void ForgetFamilies() { families_wanted_ = false; }

  // The fixed matches found so far and not yet dropped, in order.
  const std::vector<FixedMatch>& fixed() const { return fixed_; }
  std::size_t fixed_head() const { return fixed_head_; }
  void DropFixed() {
    if (++fixed_head_ == fixed_.size()) {
      fixed_.clear();
      fixed_head_ = 0;
    }
  }

 private:
  static constexpr std::size_t kMaxSignatureOffset = 14;
  static constexpr std::size_t kChunk = 512;

  // Examines the next kChunk signature positions (or those left).
  void ScanChunk();
  // Checks the fixed match whose signature begins at `pos`.
  void ExamineFixed(std::size_t pos);
  // The byte-at-a-time search, for the end of the body.
  void ScanBytes(std::size_t from, std::size_t to);
#if defined(__SSE2__)
  std::size_t ScanSse2(std::size_t i, std::size_t end);
#endif
#if TESSARY_SCAN_AVX2
  std::size_t ScanAvx2(std::size_t i, std::size_t end);
#endif

  std::string_view body_;
  std::size_t front_ = 0;  // signature positions before it are examined
  // Possible starts of "font-family:" (where "y:" stands 10 bytes later),
  // checked when they are taken.
  std::vector<std::size_t> families_;  // entries [family_head_, family_count_)
  std::size_t family_head_ = 0;
  std::size_t family_count_ = 0;
  bool families_wanted_ = true;
  std::vector<FixedMatch> fixed_;
  std::size_t fixed_head_ = 0;
};

}  // namespace fonttool::internal
