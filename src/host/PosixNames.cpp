/*
 * Turns DOS-style names, with backslashes and in any letter case, into paths on a case-sensitive
 * file system. resolve walks a name one component at a time, trying the exact spelling first and
 * then findIgnoringCase, which keeps a directory's names in listings_ under their upper-case form.
 * entryAdded and entryRemoved update a kept listing, which they find through parentOf, so joinPath
 * and parentOf must agree on how a directory is spelled.
 */
#include "host/PosixHost.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/PosixShared.h"

namespace vestra::host {
namespace posix {
namespace {

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCased(std::string text) {
  for (char& c : text) c = upperAscii(c);
  return text;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link still counts as an entry that takes the name.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string baseNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PathKind kindOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

std::string joinPath(const std::string& directory, const std::string& entry) {
  // Dropping "." gives "data", not "./data"; parentOf("data/x") is then "data", the same key
  // resolve uses for the listing.
  if (directory.empty() || directory == ".") return entry;
  if (directory.back() == '/') return directory + entry;
  return directory + "/" + entry;
}

std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string storedSpelling(const std::string& name, const std::string& path, bool exists) {
  if (!exists) return name;
  // The directory part stays as asked: "DATA\vestra.upl" held by "data/VESTRA.UPL" gives
  // "DATA\VESTRA.UPL".
  std::size_t last = name.find_last_of("\\/");
  return name.substr(0, last == std::string::npos ? 0 : last + 1) + baseNameOf(path);
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string(1, '.') : path;
}

std::string currentDirectory() {
  std::string current(4096, '\0');
  // A directory path too long for the buffer fails here as well; absolutePath then returns its
  // argument unchanged.
  if (::getcwd(current.data(), current.size()) == nullptr) return {};
  current.resize(std::strlen(current.c_str()));
  return current;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string current = currentDirectory();
  if (current.empty()) return path;
  return path == "." ? current : joinPath(current, path);
}

}  // namespace posix

using namespace posix;

std::optional<std::string> PosixHost::findIgnoringCase(const std::string& directory,
                                                       const std::string& entry) const {
  auto listing = listings_.find(directory);
  if (listing == listings_.end()) {
    std::map<std::string, std::string> names;
    const std::string listed = directory.empty() ? "." : directory;
    if (DIR* dir = ::opendir(listed.c_str())) {
      // A listing that ends early would hide an entry in another letter case, and the run
      // would make a second file beside it: an error ends it, as any other failure does.
      errno = 0;
      while (dirent* e = nextEntry(dir)) {
        // emplace keeps the first name for a key: of "Data" and "DATA", whichever readdir gives
        // first is the one found.
        names.emplace(upperCased(e->d_name), e->d_name);
        // emplace may leave errno set, and a null entry means the end of the directory only while
        // errno is zero.
        errno = 0;
      }
      int failure = errno;
      ::closedir(dir);
      if (failure != 0) fail(failure, "list " + listed, joinPath(listed, "."));
    } else if (int failure = errno; failure != ENOENT && failure != ENOTDIR) {
      // A directory that is missing (or not a directory) has no entries to find; the call
      // on the path says what is wrong with it.
      fail(failure, "list " + listed, joinPath(listed, "."));
    }
    listing = listings_.emplace(directory, std::move(names)).first;
  }
  auto match = listing->second.find(upperCased(entry));
  if (match == listing->second.end()) return std::nullopt;
  // Another program may have removed it since the listing.
  if (!exists(joinPath(directory, match->second))) {
    listing->second.erase(match);
    return std::nullopt;
  }
  return match->second;
}

void PosixHost::entryAdded(const std::string& path) const {
  auto listing = listings_.find(parentOf(path));
  // Without a kept listing there is nothing to update: the first lookup reads the directory, new
  // name included.
  if (listing != listings_.end())
    listing->second.emplace(upperCased(baseNameOf(path)), baseNameOf(path));
}

void PosixHost::entryRemoved(const std::string& path) const {
  auto listing = listings_.find(parentOf(path));
  if (listing == listings_.end()) return;
  auto entry = listing->second.find(upperCased(baseNameOf(path)));
  // Names differing only in case share one key, so removing "Data" must not drop a kept "DATA".
  if (entry != listing->second.end() && entry->second == baseNameOf(path)) {
    listing->second.erase(entry);
  }
}

PosixHost::Resolved PosixHost::resolve(const std::string& name) const {
  std::string native = name;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::string current = (!native.empty() && native.front() == '/') ? "/" : boardDirectory_;
  std::size_t start = 0;
  Resolved result;
  bool inspected = false;  // result.entry belongs to `current`
  while (true) {
    std::size_t slash = native.find('/', start);
    bool last = slash == std::string::npos;
    std::string component = native.substr(start, last ? std::string::npos : slash - start);
    inspected = false;
    if (!component.empty() && component != "." && component != "..") {
      std::string exact = joinPath(current, component);
      if (::lstat(exact.c_str(), &result.entry) == 0) {
        current = exact;
        inspected = true;
      } else if (auto match = findIgnoringCase(current, component)) {
        current = joinPath(current, *match);
      } else if (last) {
        // A missing last component gets upper case, so a file created as "new.log" is stored as
        // "NEW.LOG".
        result.path = joinPath(current, upperCased(component));
        return result;
      } else {
        // A missing directory keeps the asked spelling and the walk goes on, so the path returned
        // still names every component.
        current = exact;
      }
    } else if (!component.empty()) {
      current = joinPath(current, component);
    }
    if (last) break;
    start = slash + 1;
  }
  result.path = current;
  // After "data/.." the last lstat described "data", not the final path, so the entry is read
  // again unless the last component was matched exactly.
  result.exists = inspected || ::lstat(current.c_str(), &result.entry) == 0;
  return result;
}

std::string PosixHost::hostPath(const std::string& name) const {
  return resolve(name).path;
}

dirent* PosixHost::nextEntry(DIR* directory) const {
  return ::readdir(directory);
}

std::string PosixHost::directoryOf(const std::string& name) const {
  // An empty name resolves to the board directory itself, whose parent would be wrong here: "/bbs"
  // would give "/".
  return name.empty() ? boardDirectory_ : parentOf(resolve(name).path);
}

std::string PosixHost::boardPlace() const {
  return absolutePath(boardDirectory_);
}

}  // namespace vestra::host
