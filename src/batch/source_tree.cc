#include "batch/source_tree.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

namespace conv::batch {

namespace fs = std::filesystem;

namespace {

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
 public:
  Walker(const WalkOptions& options, SourceList& list) : options_(options), list_(list) {}

  // Whether `folder` is the destination folder; asked only where one is given.
  bool excluded(const fs::path& folder) const {
    if (!options_.exclude) return false;
    std::error_code ec;
    return fs::equivalent(folder, *options_.exclude, ec) && !ec;
  }

  void unreadable(const std::string& path, const std::string& relative, int error) {
    list_.entries.push_back({path, relative, Skip::kUnreadable, error});
    ++list_.counts.unreadable;
  }

  // A file of the folder or the list, by what it is and by its name.
  void take(const std::string& path, const std::string& relative, std::string_view name, fs::file_type type) {
    Skip skip = Skip::kNone;
    switch (type) {
      case fs::file_type::symlink: skip = Skip::kLink, ++list_.counts.links; break;
      case fs::file_type::regular: {
        const NameKind kind = options_.classify ? options_.classify(name) : NameKind::kSource;
        if (kind == NameKind::kOther) skip = Skip::kOther, ++list_.counts.other;
        if (kind == NameKind::kTargetFormat) skip = Skip::kTargetFormat, ++list_.counts.target_format;
        break;
      }
      default: skip = Skip::kSpecial, ++list_.counts.special; break;
    }
    list_.entries.push_back({path, relative, skip, 0});
  }

  // The names of `folder` in byte order, each folder among them walked where it stands.
  void walk(const std::string& folder, const std::string& relative) {
    struct Found {
      std::string name;
      fs::file_type type;
      int error;
    };
    std::vector<Found> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return unreadable(folder, relative, ec.value());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      std::error_code type_ec;
      const fs::file_status st = it->symlink_status(type_ec);
      found.push_back({it->path().filename().string(), st.type(), type_ec ? type_ec.value() : 0});
    }
    if (ec) unreadable(folder, relative, ec.value());  // what was read before is still walked
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    for (const Found& f : found) {
      const std::string path = joined(folder, f.name);
      const std::string below = joined(relative, f.name);
      if (f.error != 0 || f.type == fs::file_type::not_found || f.type == fs::file_type::none) {
        unreadable(path, below, f.error != 0 ? f.error : ENOENT);  // gone since the folder was read
      } else if (f.type == fs::file_type::directory) {
        if (excluded(path)) {
          ++list_.counts.excluded;
        } else {
          walk(path, below);
        }
      } else {
        take(path, below, f.name, f.type);
      }
    }
  }

 private:
  const WalkOptions& options_;
  SourceList& list_;
};

// The path of a listed name below the destination: lexically normal, without its root and
// without the ".." that would climb above the destination.
std::string listed_relative(const std::string& name) {
  std::string out;
  for (const fs::path& part : fs::path(name).lexically_normal().relative_path()) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s == ".." && out.empty()) continue;
    out = joined(out, s);
  }
  return out.empty() ? fs::path(name).filename().string() : out;
}

}  // namespace

SourceList walk_sources(std::span<const std::string> operands, const WalkOptions& options) {
  SourceList list;
  Walker walker(options, list);
  for (const std::string& name : operands) {
    std::error_code ec;
    // A folder given outright is walked even when it is named through a link.
    if (options.recursive && name != "-" && fs::is_directory(name, ec)) {
      if (walker.excluded(name)) {
        ++list.counts.excluded;
      } else {
        walker.walk(name, "");
      }
      continue;
    }
    list.entries.push_back({name, fs::path(name).filename().string(), Skip::kNone, 0});
  }
  return list;
}

SourceList listed_sources(std::span<const std::string> names, const WalkOptions& options) {
  SourceList list;
  Walker walker(options, list);
  // The destination folder by its real path, and each listed name's folder by its own, asked
  // once per folder.
  std::error_code ec;
  std::string exclude;
  if (options.exclude) {
    exclude = fs::weakly_canonical(fs::absolute(*options.exclude, ec), ec).string();
    if (ec) exclude.clear();
  }
  std::map<std::string, bool> inside;  // folder as listed -> it lies in the destination
  for (const std::string& name : names) {
    const std::string relative = listed_relative(name);
    std::error_code st_ec;
    const fs::file_status st = fs::symlink_status(name, st_ec);
    if (st_ec || !fs::exists(st)) {
      walker.unreadable(name, relative, st_ec ? st_ec.value() : ENOENT);
      continue;
    }
    if (fs::is_directory(st)) {
      ++list.counts.folders;
      continue;
    }
    if (!exclude.empty()) {
      const std::string parent = fs::path(name).parent_path().string();
      auto [at, fresh] = inside.try_emplace(parent, false);
      if (fresh) {
        std::error_code real_ec;
        const std::string real =
            fs::weakly_canonical(fs::absolute(parent.empty() ? fs::path(".") : fs::path(parent), real_ec), real_ec).string();
        at->second = !real_ec && (real == exclude || real.starts_with(exclude + "/"));
      }
      if (at->second) {
        ++list.counts.excluded;
        continue;
      }
    }
    walker.take(name, relative, fs::path(name).filename().string(), st.type());
  }
  return list;
}

std::vector<std::string> split_name_list(std::string_view bytes, bool nul) {
  std::vector<std::string> names;
  const char end = nul ? '\0' : '\n';
  while (!bytes.empty()) {
    const std::size_t at = bytes.find(end);
    std::string_view name = bytes.substr(0, at);
    if (!nul && name.ends_with('\r')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    if (at == std::string_view::npos) break;
    bytes.remove_prefix(at + 1);
  }
  return names;
}

ListFile read_list_file(const std::string& path) {
  ListFile list;
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    list.error = errno;
    return list;
  }
  char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) list.bytes.append(block, n);
  if (std::ferror(f)) list.error = errno != 0 ? errno : EIO;
  if (f != stdin) std::fclose(f);
  return list;
}

std::optional<std::string> destination_relative(std::string_view relative, std::string_view extension) {
  const fs::path p{std::string(relative)};
  const std::string name = p.stem().string() + std::string(extension);
  for (const fs::path& part : p.parent_path()) {
    if (part.string().size() > kNameMax) return std::nullopt;
  }
  if (name.size() > kNameMax) return std::nullopt;
  return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

std::string fold_case(std::string_view path) {
  std::string out(path);
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned char& c = reinterpret_cast<unsigned char&>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<unsigned char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {  // À to Þ, but for ×, are two bytes C3 80 to C3 9E
      unsigned char& next = reinterpret_cast<unsigned char&>(out[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

std::vector<std::optional<std::size_t>> find_collisions(std::span<const std::string> keys) {
  std::vector<std::optional<std::size_t>> other(keys.size());
  std::unordered_map<std::string_view, std::size_t> first;  // key -> its first index
  first.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [at, fresh] = first.try_emplace(keys[i], i);
    if (fresh) continue;
    other[i] = at->second;
    if (!other[at->second]) other[at->second] = i;  // the first names the second
  }
  return other;
}

}  // namespace conv::batch
