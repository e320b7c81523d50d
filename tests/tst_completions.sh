#!/bin/bash
# The shell completions of varnoth-cli, installed as a package installs them
# (bash-completion's, zsh's and fish's vendor folders under share/), run by
# each shell's own completion machinery: they offer every command and every
# option that the built program's --help texts name, the --format values,
# and files for --database and --database6.
#
#   tst_completions.sh BUILD_DIR
set -euo pipefail

build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cli=$prefix/bin/varnoth-cli
for file in share/bash-completion/completions/varnoth-cli share/zsh/vendor-completions/_varnoth-cli \
    share/fish/vendor_completions.d/varnoth-cli.fish; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ "$status" = 0 ] || exit 1

# A folder of database files for the file completions, and the work folder
# as the working directory, so that relative paths stay short.
mkdir "$work/data" "$work/home"
touch "$work/data/countries.dat" "$work/data/countries6.dat"
cd "$work"
export HOME=$work/home XDG_DATA_DIRS=$prefix/share PATH=$prefix/bin:$PATH
unset XDG_DATA_HOME XDG_CONFIG_HOME BASH_COMPLETION_USER_DIR

# bash: bash-completion loads the file by the command's name, as at a prompt,
# and its function gets the words of LINE as readline splits them (at blanks,
# and "=" a word of its own), the last the one completed.
bash_matches() {
    bash --norc --noprofile -c '
        . /usr/share/bash-completion/bash_completion
        __load_completion varnoth-cli || { echo "no bash completion for varnoth-cli" >&2; exit 3; }
        registered=$(complete -p varnoth-cli)
        function=${registered##*-F }
        function=${function%% *}
        COMP_LINE=$1
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
        [[ $COMP_LINE == *[[:blank:]=] ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        "$function" varnoth-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' bash "$1" | sed '/^$/d' | sort -u
}

# fish: its own completion of a command line, from its vendor folder.
fish_matches() {
    fish -c 'complete -C $argv[1]' "$1" 2>/dev/null | cut -f 1 | sort -u
}

# zsh: all lines in one interactive zsh (zsh_complete.zsh), read back later.
zsh_lines=()
zsh_ask() { zsh_lines+=("$1"); }
zsh_matches() {
    local i
    for i in "${!zsh_lines[@]}"; do
        if [ "${zsh_lines[i]}" = "$1" ]; then
            sed '/^$/d' "$work/zsh/$((i + 1))" | sort -u
            return
        fi
    done
    echo "zsh was not asked \"$1\"" >&2
}

# Every one of WANTED (words, one a line) among the matches, "--name=" read
# as "--name".
expect_all() {
    local shell=$1 line=$2 wanted=$3 matches=$4 word
    for word in $wanted; do
        grep -qx -- "$word=\{0,1\}" <<<"$matches" ||
            fail "$shell: \"$line\" does not offer $word (offers: $(echo $matches))"
    done
}
# Exactly WANTED (a sorted list of words).
expect_exactly() {
    local shell=$1 line=$2 wanted=$3 matches=$4
    [ "$(echo $matches)" = "$(echo $wanted)" ] ||
        fail "$shell: \"$line\" offers \"$(echo $matches)\", not \"$(echo $wanted)\""
}

# What the built program's --help texts name: the commands and --help and
# --version; for each command, the options of its usage lines and of its
# option list ("  -q, --quiet ...", "  --format tsv ...").
commands=$("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p')
top_options=$("$cli" --help | grep -oE -- '(^|[^[:alnum:]-])--[[:alpha:]][[:alnum:]-]*' | sed 's/^[^-]*//' | sort -u)
[ -n "$commands" ] || fail "varnoth-cli --help lists no commands"
declare -A options
for command in $commands; do
    help=$("$cli" "$command" --help)
    options[$command]=$(
        {
            grep -oE -- '\[--?[[:alnum:]][[:alnum:]-]*' <<<"$help" | tr -d '['
            grep -E -- '^ +-' <<<"$help" | sed -E 's/^ +//; s/  .*//' | tr ',' '\n' | awk '{ print $1 }'
        } | grep -E -- '^--?[[:alnum:]]' | sort -u
    )
    echo "$command: $(echo ${options[$command]})"
done

# The --format values: the help's "  --format VALUE" rows.
formats=$("$cli" locate --help | sed -n 's/^  --format \([a-z][a-z0-9]*\) .*/\1/p' | sort)
[ "$(wc -l <<<"$formats")" -ge 2 ] || fail 'locate --help names no --format values'
files='data/countries.dat
data/countries6.dat'

zsh_ask 'varnoth-cli '
zsh_ask 'varnoth-cli -'
for command in $commands; do
    zsh_ask "varnoth-cli $command -"
done
zsh_ask 'varnoth-cli locate --format '
zsh_ask 'varnoth-cli locate --format='
zsh_ask 'varnoth-cli locate --database data/'
zsh_ask 'varnoth-cli locate --database6=data/'
mkdir "$work/zsh"
timeout 120 zsh -f "$here/zsh_complete.zsh" "$prefix/share/zsh/vendor-completions" "$work/zsh" "${zsh_lines[@]}" ||
    fail "zsh's completion did not run"

for shell in bash zsh fish; do
    matches() { "${shell}_matches" "$1"; }
    expect_all $shell 'varnoth-cli ' "$commands" "$(matches 'varnoth-cli ')"
    expect_all $shell 'varnoth-cli -' "$top_options" "$(matches 'varnoth-cli -')"
    for command in $commands; do
        expect_all $shell "varnoth-cli $command -" "${options[$command]}" "$(matches "varnoth-cli $command -")"
    done
    # --option=VALUE: fish offers the whole word, the others the value.
    prefix_of() { if [ $shell = fish ]; then sed "s/^/$1/"; else cat; fi; }
    # zsh adds the files of a folder with the folder as a prefix of its own.
    offered_files=$files
    [ $shell = zsh ] && offered_files=$(sed 's|^data/||' <<<"$files")
    expect_exactly $shell 'varnoth-cli locate --format ' "$formats" "$(matches 'varnoth-cli locate --format ')"
    expect_exactly $shell 'varnoth-cli locate --database data/' "$offered_files" \
        "$(matches 'varnoth-cli locate --database data/')"
    expect_exactly $shell 'varnoth-cli locate --format=' "$(prefix_of --format= <<<"$formats")" \
        "$(matches 'varnoth-cli locate --format=')"
    expect_exactly $shell 'varnoth-cli locate --database6=data/' "$(prefix_of --database6= <<<"$offered_files")" \
        "$(matches 'varnoth-cli locate --database6=data/')"
done

[ "$status" = 0 ] && echo "completions: all offered"
exit $status
