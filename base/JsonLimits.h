#pragma once
// A cheap look at a JSON text before the parser sees it. The parser and the document it builds
// recurse once per nesting level, so a file of a few hundred kilobytes of brackets would use up
// the stack of whichever thread reads it (1 MB on the Windows main thread, less elsewhere). The
// files the program reads are shallow: a text nested deeper than `maxDepth` is refused here,
// without recursion, before any value is built. A NUL byte is refused too: the parser takes it
// for the end of the input, which would let anything after it pass unread.
//
// Pure function, any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Korvalin::JsonLimits {

// Deep enough for every document the program writes (settings: 2, bindings: 3) with room for a
// user's hand edits; far below anything that could trouble a thread's stack.
inline constexpr int kMaxNestingDepth = 32;

// Empty when the text may go to the parser; otherwise why it may not. Brackets inside strings
// (escapes included) do not count; everything else is left to the parser.
inline std::optional<std::string> CheckShape(std::string_view text, int maxDepth = kMaxNestingDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') return "The text holds a NUL character at offset " + std::to_string(i) + ".";
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > maxDepth)
          return "The text is nested deeper than " + std::to_string(maxDepth) + " levels at offset " + std::to_string(i) +
                 ".";
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;  // unbalanced brackets are the parser's to report
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace Korvalin::JsonLimits
