// The files a run writes never overwrite the files it reads or keeps, nor
// each other: --record (and its photos beside it), --exit-dump, --log and
// --video are checked against the store, the script, the desktop picture, the
// replay played and one another before anything is opened.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "main/command_line.h"
#include "platform/replay_files.h"
#include "platform/settings_store.h"

namespace murel {

namespace {

namespace fs = std::filesystem;

struct Named {
  std::string what;  // "--log" or "the settings store"
  std::string path;
  bool output = false;
  bool folder = false;  // everything inside `path`
};

// The path with its folders' links followed, as far as they exist.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) parent = p.parent_path().lexically_normal();
  return parent / p.filename();
}

// Whether two names reach one file that writing one of them would change:
// one inode (through any link), or one name for a file not made yet.
// Devices and pipes are left out: writing to them overwrites nothing.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool ea = ::stat(a.c_str(), &sa) == 0;
  const bool eb = ::stat(b.c_str(), &sb) == 0;
  if (ea && eb) {
    if (S_ISCHR(sa.st_mode) || S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode)) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  if (ea != eb) return false;
  return resolved(a) == resolved(b);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// Whether `path` lies directly inside `folder`.
bool inside(const std::string& path, const std::string& folder) {
  return same_folder(resolved(path).parent_path(), resolved(folder));
}

// Whether `path` is one of the photos `record` puts beside itself:
// RECORD.desktop-N.png.
bool photo_of(const std::string& path, const std::string& record) {
  const fs::path p = resolved(path);
  const fs::path r = resolved(record);
  if (!same_folder(p.parent_path(), r.parent_path())) return false;
  const std::string name = p.filename().string();
  const std::string head = r.filename().string() + ".desktop-";
  const std::string tail = ".png";
  if (name.size() <= head.size() + tail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool check_outputs(const CommandLine& cmd, std::string& error) {
  std::vector<Named> files;
  auto add = [&files](const std::string& what, const std::string& path, bool output) {
    if (!path.empty() && path != "-") files.push_back({what, path, output, false});
  };
  add("--record", cmd.record_file, true);
  add("--exit-dump", cmd.exit_dump, true);
  add("--log", cmd.log_file, true);
  add("--video", cmd.video_file, true);
  bool any_output = false;
  for (const Named& n : files) any_output = any_output || n.output;
  if (!any_output) return true;
  add("--script", cmd.script, false);
  add("--desktop", cmd.desktop_file, false);
  add("--replay", cmd.replay_file, false);
  // A headless run without --config-dir keeps its store in memory.
  const std::string folder = cmd.headless && cmd.config_dir.empty()
                                 ? std::string()
                                 : SettingsStore::folder_for(cmd.config_dir);
  if (!folder.empty()) {
    add("the settings store", folder + "/" + SettingsStore::FILE_NAME, false);
    files.push_back({"the folder of replays", folder + "/" + ReplayFiles::FOLDER, false, true});
  }
  const bool photos = !cmd.record_file.empty() && !cmd.record_no_desktop;

  for (std::size_t i = 0; i < files.size(); ++i) {
    const Named& out = files[i];
    if (!out.output) continue;
    for (std::size_t j = 0; j < files.size(); ++j) {
      const Named& other = files[j];
      if (i == j || (other.output && j < i)) continue;  // each pair of outputs once
      const bool clash =
          other.folder ? inside(out.path, other.path) : same_file(out.path, other.path);
      if (clash) {
        if (other.output) {
          error = out.what + " " + out.path + " and " + other.what + " " + other.path +
                  " name the same file";
        } else if (other.folder) {
          error = out.what + " " + out.path + " would write into " + other.what + " (" +
                  other.path + ")";
        } else {
          error = out.what + " " + out.path + " would overwrite " +
                  (other.what[0] == '-' ? other.what + " " + other.path
                                        : other.what + " (" + other.path + ")");
        }
        return false;
      }
    }
    // The store's own files beside it (the lock, the copies kept aside).
    if (!folder.empty() && inside(out.path, folder) &&
        resolved(out.path).filename().string().rfind(SettingsStore::FILE_NAME, 0) == 0) {
      error =
          out.what + " " + out.path + " would overwrite a file of the settings store in " + folder;
      return false;
    }
  }
  if (photos) {
    for (const Named& other : files) {
      if (other.what == "--record" || other.folder) continue;
      if (photo_of(other.path, cmd.record_file)) {
        error = "--record " + cmd.record_file + " would write its photo over " +
                (other.what[0] == '-' ? other.what + " " + other.path : other.what);
        return false;
      }
    }
  }
  return true;
}

}  // namespace murel
