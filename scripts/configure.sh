# Sourced by scripts/test and scripts/run: one way to configure a build folder, so that a folder
# either script made serves the other as it is, and both draw on the same compiler cache.
zarn_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ccache (when installed): paths relative to the checkout, the cache outside it.
export CCACHE_BASEDIR="$zarn_root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}

# The compilers' memory in huge pages (scripts/huge-pages.c, and glibc's malloc tunable for clang):
# a third off each compile where page faults are dear, as on a virtual machine. Given through the
# compiler launcher, so that nothing else the build runs (its own image makers, say) is touched.
zarn_launcher=/usr/bin/env
if mkdir -p "$zarn_root/build/tools" &&
    cc -O2 -shared -fPIC -o "$zarn_root/build/tools/huge-pages.so" "$zarn_root/scripts/huge-pages.c" -ldl 2>/dev/null; then
    zarn_launcher+=";LD_PRELOAD=$zarn_root/build/tools/huge-pages.so;GLIBC_TUNABLES=glibc.malloc.hugetlb=1"
fi
command -v ccache >/dev/null && zarn_launcher+=";$(command -v ccache)"

# zarn_configure DIR ARGS...: configures (or reconfigures) DIR with Ninja and the launcher above.
zarn_configure() {
    local dir=$1; shift
    cmake -S "$zarn_root" -B "$dir" -G Ninja -DCMAKE_C_COMPILER_LAUNCHER="$zarn_launcher" \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$zarn_launcher" "$@"
}

# zarn_configure_plain DIR [ON|OFF]: the plain build (gcc, optimised with line tables, warnings as
# errors), the libraries in unity files or not; without the second argument the folder keeps its
# own choice (ON in a new folder).
zarn_configure_plain() {
    local dir=$1 unity=${2:-}
    [ -n "$unity" ] || [ -f "$dir/CMakeCache.txt" ] || unity=ON
    zarn_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_WERROR=ON ${unity:+-DCMAKE_UNITY_BUILD=$unity}
}
