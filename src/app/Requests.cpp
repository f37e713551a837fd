#include "app/Requests.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vestra::app {
namespace {

constexpr std::array<std::string_view, 5> kOptions = {"--help", "-h", "--version", "--history",
                                                      "--dry-run"};

std::string lowerCased(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Edits (insert, delete, change, swap of neighbours) that turn one word into the other.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The option the word was most likely meant to be: the same but for letter case or a value
// after "=", a start of it at least five characters long, or a few edits away (fewer than half
// the option's length, so that "-n" is not taken for "-h").
std::optional<std::string_view> nearestOption(std::string_view word) {
  std::string typed = lowerCased(word.substr(0, word.find('=')));
  std::optional<std::string_view> nearest;
  std::size_t best = 3;
  for (std::string_view option : kOptions) {
    if (typed.size() >= 5 && option.starts_with(typed)) return option;
    std::size_t edits = distance(typed, option);
    if (edits < best && 2 * edits < option.size()) {
      best = edits;
      nearest = option;
    }
  }
  return nearest;
}

}  // namespace

Request requestOf(std::span<const std::string_view> optionWords, bool slashOptions) {
  bool help = false, version = false, history = false, dryRun = false;
  for (std::string_view word : optionWords) {
    help = help || word == "--help" || word == "-h" || (slashOptions && word == "/?");
    version = version || word == "--version";
    history = history || word == "--history";
    dryRun = dryRun || word == "--dry-run";
  }
  if (help) return Request::help;
  if (version) return Request::version;
  if (history) return Request::history;
  if (dryRun) return Request::dryRun;
  return Request::night;
}

std::optional<std::string> unknownOptionLine(std::span<const std::string_view> optionWords) {
  for (std::string_view word : optionWords) {
    if (word.size() < 2 || word[0] != '-' || word.ends_with('/') || word.ends_with('\\')) continue;
    if (std::find(kOptions.begin(), kOptions.end(), word) != kOptions.end()) continue;
    std::string line = "vestra: unknown option '" + std::string(word) + "'";
    if (std::optional<std::string_view> option = nearestOption(word)) {
      line += " (did you mean '" + std::string(*option) + "'?)";
    }
    return line + "; vestra --help lists the options\n";
  }
  return std::nullopt;
}

}  // namespace vestra::app
