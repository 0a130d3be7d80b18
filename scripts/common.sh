# Shared by ./run, ./run-tests and bench/run. Everything here writes to stderr only.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_packages=(cmake ninja-build g++ googletest libboost-dev libcli11-dev libedit-dev)

# install_missing PACKAGE...
install_missing() {
    local package missing=() as_root=()
    for package; do
        [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing missing packages: ${missing[*]}"
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" apt-get -qq update &&
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -qq install --no-install-recommends "${missing[@]}"
} >&2 </dev/null

# build PRESET TARGET...: silent when there is nothing to do. Builds of one preset take turns.
build() (
    local folder=$root/build/$1
    mkdir -p "$folder" && exec 9>"$folder/.lock" && flock 9 || exit
    [[ -f $folder/build.ninja ]] || cmake -S "$root" --preset "$1" || exit
    shift
    [[ $(ninja -C "$folder" -n "$@") == *"no work to do"* ]] || ninja -C "$folder" "$@"
) >&2 </dev/null
