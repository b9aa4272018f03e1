# Sourced by scripts/run, scripts/panel-demo and scripts/agent-demo: the programs they start, as
# scripts/programs lists them, and how a started program's output is shown.
zarn_programs_table=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/programs

# zarn_targets SCRIPT...: the build targets that any of the scripts starts, one a line.
zarn_targets() {
    awk -v want=" $* " '!/^#/ && NF >= 3 {
        for (i = 3; i <= NF; i++) if (index(want, " " $i " ")) { print $1; break } }' "$zarn_programs_table"
}

# zarn_check_built BUILD_DIR SCRIPT: fails, naming what is missing and how to build it, unless every
# program SCRIPT starts is in BUILD_DIR.
zarn_check_built() {
    local build=$1 script=$2 target file missing=()
    while read -r target file; do
        [ -e "$build/$file" ] || missing+=("$target")
    done < <(awk -v s="$script" '!/^#/ && NF >= 3 {
        for (i = 3; i <= NF; i++) if ($i == s) { print $1, $2; break } }' "$zarn_programs_table")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "$script: $build has no ${missing[*]}; build them with" >&2
    echo "  cmake --build $build --target ${missing[*]}" >&2
    echo "or run scripts/run, which builds every program it and its demos start" >&2
    return 1
}

# zarn_show_log LOG: the end of a started program's log, for a failure. Without the toolkit's own
# warnings of a screen without a display ("This plugin does not support raise()"), which come
# dozens of times and say nothing about the failure; the whole log stays where it is.
zarn_show_log() {
    echo "the end of $1 (the toolkit's warnings of a screen without a display left out):" >&2
    grep -v '^This plugin does not support ' "$1" | tail -n 40 >&2 || true
}
