// VESTRA.JNL, the night's rollback journal: what the board's own files were before the night,
// so that a night that fails or dies before its commit point can be taken back, and what the
// counter files become, so that a night that committed can be finished. It exists only while
// a night is in flight. It names no file: every file it speaks of is one of the board
// directory's fixed names, in a fixed order, and the rename target follows from its date stamp
// and archive word as the night's own does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/BoardFiles.h"
#include "host/Host.h"

namespace vestra::night {

// The opening is written whole under the journal's temporary name first and then renamed, so
// a VESTRA.JNL always holds a whole opening.

// The log's checks cover its first and its last this many bytes of the recorded range; a
// range of at most twice as many is covered whole by one check.
inline constexpr std::size_t kLogEndBytes = 4096;

// The night's log as the journal knows it.
struct LogChecks {
  std::uint32_t head = 0;  // CRC-32 of the first kLogEndBytes (of all, for a short range)
  std::uint32_t tail = 0;  // of the last kLogEndBytes; equal to head for a short range
  friend bool operator==(const LogChecks&, const LogChecks&) = default;
};

// A list in the fixed order VESTRA.UPL, VESTRA.WHO, VESTRA.DWL.
struct ListBefore {
  bool inNight = false;               // the words asked for it; else recovery never touches it
  std::optional<std::uint64_t> size;  // nothing: the list did not exist
  friend bool operator==(const ListBefore&, const ListBefore&) = default;
};

struct Journal {
  // Written before the first byte is appended.
  host::FileIdentity log;  // SYSTEM.LOG as the night reads it (a hint only); its size is what
                           // the night reads
  LogChecks logChecks;
  std::string stamp;       // DDMMYY
  bool charts = false;     // G: the night writes the charts
  bool english = false;    // E
  bool zip = false;        // Z
  std::string archiveDir;  // the archive directory word, as the words gave it
  std::array<ListBefore, 3> lists;
  // VESTRA.SU1, VESTRA.SU2, VESTRA.SU3: their first ten bytes (or fewer); nothing: no file.
  std::array<std::optional<std::string>, 3> counters;

  // Written once every list is durable, before the rename.
  bool commitRecorded = false;
  // The counter files' new first ten bytes in the same order; empty when a count does not fit
  // (error 6).
  std::vector<std::string> newCounters;
};

// The journal's first part, and the part added before the commit; each ends in a check line
// covering every byte of the journal before it.
std::string openingText(const Journal& journal);
std::string commitText(const Journal& journal, std::string_view opening);

// What a journal's bytes say.
enum class JournalState {
  begun,       // the opening verifies, no commit part follows
  committed,   // both parts verify
  commitTorn,  // the opening verifies; the commit part that follows has no check line yet
  damaged,     // anything else: not read as ours, never acted on
};
struct JournalReading {
  JournalState state = JournalState::damaged;
  Journal journal;    // as far as it verified (not for damaged)
  std::string fault;  // for damaged: what was found
};
JournalReading readJournalText(std::string_view text);

}  // namespace vestra::night
