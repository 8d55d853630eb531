/*
 * Replaces command-line tools with shell scripts that a test controls. FakeToolFolder puts its
 * folder at the front of PATH, so a script added there is found before a real tool of that name.
 * FakeContainerEngine supplies the text of such a script, which reads its answers from files in a
 * state folder. Its other methods write those files, so a test can change the answers between two
 * runs without writing the script again.
 */
#include "tests/support/FakeTools.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvel::testing {

std::string writeExecutable(const std::string& path, std::string_view body) {
    std::string text;
    // A body without an interpreter line gets one for sh: "exit 0" is written as "#!/bin/sh\nexit
    // 0\n".
    if (body.substr(0, 2) != "#!") {
        text = "#!/bin/sh\n";
    }
    text += body;
    if (text.empty() || text.back() != '\n') {
        text += '\n';
    }
    writeFile(path, text, 0755);
    return path;
}

FakeToolFolder::FakeToolFolder(std::string folder) : folder_(std::move(folder)) {
    makeFolders(folder_);
    const char* path = std::getenv("PATH");
    std::string value = folder_;
    // An unset or empty PATH adds no colon, since an empty entry in PATH means the current folder.
    if (path != nullptr && path[0] != '\0') {
        value += ":";
        value += path;
    }
    env_.set("PATH", value);
}

std::string FakeToolFolder::add(std::string_view name, std::string_view body) const {
    return writeExecutable(folder_ + "/" + std::string(name), body);
}

FakeContainerEngine::FakeContainerEngine(std::string state, std::string engine)
    : state_(std::move(state)), engine_(std::move(engine)) {
    makeFolders(state_);
    // The script prints these two files with cat, so they must exist before the first call; an
    // empty list means no volumes.
    writeFile(state_ + "/list", "");
    identity("ENGINE-ID");
}

// Returns the script text for the caller to install. Both values are put between single quotes, so
// neither may contain one. Calls in a form the script does not expect exit with 64, which shows a
// test that the command line has changed.
std::string FakeContainerEngine::script() const {
    // Both inspect commands print the objects they found and only then fail, naming the first
    // missing one. For ps, several volume filters match a container that has any of them, stopped
    // containers need --all, and ids are cut to 12 characters unless --no-trunc is given.
    return "state='" + state_ + "'\nengine='" + engine_ + "'\n" + R"sh(missing() {
  echo "$1" >&2
  exit 1
}
case "$1 $2" in
  'volume ls')
    [ "$*" = 'volume ls --filter dangling=true --format {{.Name}}' ] || exit 64
    cat "$state/list" ;;
  'volume inspect')
    [ "$3" = -- ] || exit 64
    shift 3
    out= gone=
    for name; do
      if [ -e "$state/volume-$name" ]; then
        body=
        IFS= read -r body < "$state/volume-$name"
        out="$out${out:+,}$body"
      elif [ -z "$gone" ]; then
        gone=$name
      fi
    done
    echo "[$out]"
    [ -z "$gone" ] || [ -e "$state/omit-missing" ] || missing "Error: no such volume: $gone" ;;
  'info --format') cat "$state/identity" ;;
  'ps '*)
    [ -e "$state/ps-fails" ] && missing "$(cat "$state/ps-fails")"
    shift
    all= cut=yes volumes=
    while [ $# -gt 0 ]; do
      case $1 in
        --all) all=yes ;;
        --no-trunc) cut= ;;
        --filter)
          case $2 in
            volume=*) volumes="$volumes ${2#volume=}" ;;
            *) exit 64 ;;
          esac
          shift ;;
        --format) [ "$2" = '{{.ID}}' ] || exit 64; shift ;;
        *) exit 64 ;;
      esac
      shift
    done
    if [ -z "$volumes" ] && [ -e "$state/removed-after-listing" ]; then
      cat "$state/removed-after-listing"
      rm "$state/removed-after-listing"
    fi
    for file in "$state"/container-*; do
      [ -e "$file" ] || continue
      id=${file##*/container-}
      [ -n "$all" ] || [ -e "$state/running-$id" ] || continue
      if [ -n "$volumes" ]; then
        hit=
        while read -r kind volume; do
          case " $volumes " in *" $volume "*) hit=yes ;; esac
        done < "$file"
        [ -n "$hit" ] || continue
      fi
      if [ -n "$cut" ]; then printf '%.12s\n' "$id"; else echo "$id"; fi
    done ;;
  'container inspect')
    [ "$3" = -- ] || exit 64
    shift 3
    out= gone=
    for id; do
      if [ ! -e "$state/container-$id" ]; then
        gone=${gone:-$id}
        continue
      fi
      status=exited
      [ -e "$state/running-$id" ] && status=running
      mounts=
      while read -r kind volume; do
        [ "$kind" = volume ] || continue
        mounts="$mounts${mounts:+, }{\"Type\": \"volume\", \"Name\": \"$volume\", \"Source\": \"/var/lib/$engine/volumes/$volume/_data\", \"Destination\": \"/mnt/$volume\", \"Driver\": \"local\", \"Mode\": \"\", \"RW\": true, \"Propagation\": \"\"}"
      done < "$state/container-$id"
      out="$out${out:+,}{\"Id\": \"$id\", \"State\": {\"Status\": \"$status\"}, \"Mounts\": [$mounts]}"
    done
    echo "[$out]"
    [ -z "$gone" ] || missing "Error: No such container: $gone" ;;
  'volume rm')
    [ "$3" = -- ] && [ $# -eq 4 ] || exit 64
    [ -e "$state/rm-fails" ] && missing "$(cat "$state/rm-fails")"
    echo "$4" >> "$state/removed"
    rm -f "$state/volume-$4"
    grep -vxF -e "$4" "$state/list" > "$state/list.next"
    mv "$state/list.next" "$state/list" ;;
  *) exit 64 ;;
esac
)sh";
}

// extra is pasted behind the Labels value, so further fields must start with a comma, as in ',
// "Scope": "local"'. The name is appended to the listing, so a second call for one volume replaces
// its object but lists it twice.
void FakeContainerEngine::volume(const std::string& name, const std::string& extra,
                                 const std::string& created) const {
    reply(name, "{\"Name\": \"" + name + "\", \"Driver\": \"local\", \"CreatedAt\": \"" + created +
                    "\", \"Mountpoint\": \"/var/lib/" + engine_ + "/volumes/" + name +
                    "/_data\", \"Labels\": null" + extra + "}");
    std::ofstream(state_ + "/list", std::ios::app) << name << "\n";
}

// Replaces only what the listing prints; the objects that inspect returns stay as they are.
void FakeContainerEngine::list(const std::string& text) const {
    writeFile(state_ + "/list", text);
}

// The text goes between the brackets of the inspect array, so it may hold several objects
// separated by commas. The script reads just the first line, so it must not contain a line break.
void FakeContainerEngine::reply(const std::string& name, const std::string& objects) const {
    writeFile(state_ + "/volume-" + name, objects);
}

// The name stays in the listing while inspect reports it as missing, like a volume removed between
// the two calls.
void FakeContainerEngine::vanish(const std::string& name) const {
    std::filesystem::remove(state_ + "/volume-" + name);
}

// The file's presence is the switch: inspect then leaves missing volumes out and still succeeds.
void FakeContainerEngine::omitMissing() const {
    writeFile(state_ + "/omit-missing", "");
}

void FakeContainerEngine::identity(const std::string& text) const {
    writeFile(state_ + "/identity", text + "\n");
}

// The file holds one line per volume, such as "volume data", which ps uses for its filter and
// inspect for its mounts. Running is a separate marker file.
void FakeContainerEngine::container(const std::string& id, const std::vector<std::string>& volumes,
                                    bool running) const {
    std::string mounts;
    for (const std::string& volume : volumes) {
        mounts += "volume " + volume + "\n";
    }
    writeFile(state_ + "/container-" + id, mounts);
    if (running) {
        writeFile(state_ + "/running-" + id, "");
    }
}

// The ps filter ignores the first word of a line but inspect shows only "volume" lines, so this
// container is found by the filter without showing the mount. Call it after container(), which
// overwrites the file.
void FakeContainerEngine::unshownReference(const std::string& id, const std::string& volume) const {
    std::ofstream(state_ + "/container-" + id, std::ios::app) << "unshown " << volume << "\n";
}

// The next ps without a volume filter prints these ids and deletes the file, so they appear once.
// With no container file behind it, such an id is then missing for inspect.
void FakeContainerEngine::removedAfterListing(const std::string& id) const {
    std::ofstream(state_ + "/removed-after-listing", std::ios::app) << id << "\n";
}

void FakeContainerEngine::failListings(const std::string& message) const {
    writeFile(state_ + "/ps-fails", message + "\n");
}

// The script fails before it records anything, so these attempts do not show up in removed().
void FakeContainerEngine::failRemovals(const std::string& message) const {
    writeFile(state_ + "/rm-fails", message + "\n");
}

// The file first appears with a successful removal, so its absence means none. Names come in the
// order they were removed.
std::vector<std::string> FakeContainerEngine::removed() const {
    const std::string path = state_ + "/removed";
    return std::filesystem::exists(path) ? lines(readFile(path)) : std::vector<std::string>{};
}

}  // namespace quorvel::testing
