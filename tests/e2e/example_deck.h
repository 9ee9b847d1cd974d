// An example deck held as lines per file, to be edited before an end-to-end
// run, and the helpers that find and change its cards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kavtest {

using Lines = std::vector<std::string>;

struct ExampleDeck {
  std::map<std::string, Lines> files;

  static ExampleDeck load(const std::string& example) {
    ExampleDeck d;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KAV_SOURCE_DIR) /
                                                             "examples" / example)) {
      if (!e.is_regular_file() || e.path().extension() == ".md") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      d.files[e.path().filename().string()] = lines_of(ss.str());
    }
    return d;
  }

  // Writes every file with LF line ends.
  void write(const TempDir& dir) const {
    for (const auto& [name, lines] : files) {
      std::string text;
      for (const auto& l : lines) text += l + "\n";
      dir.write(name, text);
    }
  }

  // Writes one file of the deck into a directory, LF line ends.
  void write_file(const std::filesystem::path& dir, const std::string& name) const {
    std::string text;
    for (const auto& l : files.at(name)) text += l + "\n";
    TempDir::put(dir / name, text);
  }

  Lines& operator[](const std::string& name) { return files.at(name); }
};

// Index of the n-th (0-based) line of a file that begins with a label.
inline std::size_t find_card(const Lines& lines, const std::string& label, int n = 0) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(label, 0) == 0 && n-- == 0) return i;
  ADD_FAILURE() << "no card " << label;
  return lines.size();
}

// Replaces columns [col, col+text.size()) (1-based) of the n-th card with a label.
inline void set_columns(Lines& lines, const std::string& label, int n, int col,
                        const std::string& text) {
  std::string& l = lines[find_card(lines, label, n)];
  if (l.size() < col - 1 + text.size()) l.resize(col - 1 + text.size(), ' ');
  l.replace(col - 1, text.size(), text);
}

// Field k (1-based) of an "(A2,I6,9I8)" card: columns 3-8, then 8 wide from 9.
inline int field_column(int k) { return k == 1 ? 3 : 9 + 8 * (k - 2); }
inline std::string right(const std::string& s, int w) { return std::string(w - s.size(), ' ') + s; }
inline void set_int_field(Lines& lines, const std::string& label, int k, int value) {
  set_columns(lines, label, 0, field_column(k), right(std::to_string(value), k == 1 ? 6 : 8));
}

// The first line of a text that contains what, or "".
inline std::string line_with(const std::string& text, const std::string& what) {
  for (const auto& l : lines_of(text))
    if (l.find(what) != std::string::npos) return l;
  return "";
}

}  // namespace kavtest
