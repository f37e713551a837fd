// VESTRA.JNL, the night's rollback journal: what the files were before the night, so that a
// night that fails or dies before its commit point can be taken back, and what the counter
// files become, so that a night that committed can be finished. It exists only while a night
// is in flight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

namespace vestra::night {

inline constexpr char kJournalName[] = "VESTRA.JNL";

// How many of the log's first bytes the journal's check covers.
inline constexpr std::size_t kLogPrefixBytes = 4096;

struct ListBefore {
  std::string name;
  std::optional<std::uint64_t> size;  // nothing: the list did not exist
};

struct CounterBytes {
  std::string name;
  std::optional<std::string> bytes;  // the first ten bytes (or fewer); nothing: no file
};

struct Journal {
  // Written before the first byte is appended.
  host::FileIdentity log;     // SYSTEM.LOG as the night reads it; its size is what is read
  std::uint32_t logPrefix{};  // CRC-32 of its first kLogPrefixBytes bytes (fewer if shorter)
  std::string renameTarget;   // where the commit renames SYSTEM.LOG to
  bool charts = false;        // G: the night writes the charts
  bool english = false;       // E
  bool zip = false;           // Z
  std::vector<ListBefore> lists;
  std::vector<CounterBytes> counters;

  // Written once every list is durable, before the rename.
  bool commitRecorded = false;
  // The counter files' new first ten bytes; empty when a count does not fit (error 6).
  std::vector<CounterBytes> newCounters;
};

// The journal's first part, and the part added before the commit; each ends in a check line
// covering every byte of the journal before it.
std::string openingText(const Journal& journal);
std::string commitText(const Journal& journal, std::string_view opening);

// Nothing when the journal is damaged or its first part is not whole (a run killed while
// writing it: nothing was appended then). A commit part that is not whole counts as absent.
std::optional<Journal> readJournalText(std::string_view text);

}  // namespace vestra::night
