// The sources of a run of many files: names given outright, folders walked to their depth, or
// a list of names read from a file, each with the path its destination takes below the
// destination folder. Links and special files are never followed: they are skipped and
// counted like files of no known format. What cannot be looked at is a problem of that one
// name, never an exception.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace conv::batch {

// What a file found in a folder or a list is, by its name, as the caller's formats tell it.
enum class NameKind : std::uint8_t {
  kSource,        // a known format, to be converted
  kTargetFormat,  // already in the format the run writes
  kOther,         // no known format
};
using ClassifyName = std::function<NameKind(std::string_view file_name)>;

// Why a name found is not a source.
enum class Skip : std::uint8_t {
  kNone,          // a source
  kLink,          // a symbolic link, never followed
  kSpecial,       // a device, fifo or socket
  kOther,         // a file of no known format
  kTargetFormat,  // a file already in the target format
  kUnreadable,    // a folder that cannot be read, or a name that cannot be looked at (`error`)
};

struct TreeEntry {
  std::string path;      // to open: the name given, or the folder's name and the path below it
  std::string relative;  // where it goes below the destination folder
  Skip skip = Skip::kNone;
  int error = 0;         // the errno of kUnreadable
};

struct TreeCounts {
  std::size_t links = 0, special = 0, other = 0, target_format = 0, unreadable = 0;
  std::size_t excluded = 0;  // folders left out because they are the destination's
  std::size_t folders = 0;   // folders named in a list, passed over
};

struct SourceList {
  std::vector<TreeEntry> entries;  // in the order given; a folder's names in byte order
  TreeCounts counts;
};

struct WalkOptions {
  bool recursive = false;  // folders given outright are walked; otherwise taken as files
  // The destination folder: where it lies inside a source folder, it is not walked, so that
  // what a run writes is never taken as a new source.
  std::optional<std::string> exclude;
  ClassifyName classify;   // for the names found in folders and lists
};

// Names given outright: a folder (with `recursive`) is walked and its files go below the
// destination at their path under it; any other name is taken as it is, its destination named
// by its file name alone, whatever it is (opening it tells the rest).
SourceList walk_sources(std::span<const std::string> operands, const WalkOptions& options);

// Names from a list: each is looked at as a name found in a folder (links, special files and
// names of no known format skipped). A folder in the list is passed over and counted, so that
// what `find` lists of a tree, folders and all, is taken once. Below the destination a name
// keeps its path as listed, lexically normal, without a leading "/" or "..".
SourceList listed_sources(std::span<const std::string> names, const WalkOptions& options);

// The names of a list: ended by NUL (`nul`) or by a line end (LF, or CR LF); empty names are
// dropped. A last name without its end is taken.
std::vector<std::string> split_name_list(std::string_view bytes, bool nul);

// The whole of a list file, or standard input for "-". The errno of a failed open or read.
struct ListFile {
  std::string bytes;
  int error = 0;
};
ListFile read_list_file(const std::string& path);

// `relative` with its file name's extension replaced by `extension` (".xlsx"), as the stem and
// the new extension. nullopt when a part of the result is longer than a file system's name
// may be (255 bytes).
constexpr std::size_t kNameMax = 255;
std::optional<std::string> destination_relative(std::string_view relative, std::string_view extension);

// A path as a file system that ignores case compares it: ASCII letters and the accented
// letters of ISO 8859-1 written in UTF-8 folded to lower case. Other bytes are kept.
std::string fold_case(std::string_view path);

// For each key, the index of another key equal to it (the first one, or the second when the
// first is itself); nullopt for a key that no other shares. Keys are compared as given: fold
// them first to compare as a file system that ignores case.
std::vector<std::optional<std::size_t>> find_collisions(std::span<const std::string> keys);

}  // namespace conv::batch
