#!/bin/zsh -f
# What zsh's own completion offers at the end of each LINE, in an interactive
# zsh on a pseudo-terminal (zpty) with compinit and the completion functions
# of FPATH_DIR: the matches of LINE number N (from 1) go to OUT_DIR/N, one a
# line.
#
#   zsh -f zsh_complete.zsh FPATH_DIR OUT_DIR LINE...
zmodload zsh/zpty || exit 2
dir=$1 outdir=$2
shift 2

zpty z zsh -f -i
# Each command is read back to its end before the next is typed: zsh drops
# what was typed ahead when it starts a prompt.
run() {
    zpty -w z "$1; print DO''NE"
    zpty -r z got '*DONE*' || exit 2
}
run "PS1='> '; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match added, as the completion functions add it; calls that only
# sort or filter (-O, -A, -D) pass untouched.
run "compadd() { if [[ \" \$* \" == *' -'[OAD]* ]]; then builtin compadd \"\$@\"; return; fi; local -a m; builtin compadd -A m \"\$@\"; (( \$#m )) && print -rl -- \$m >> \$OUT; builtin compadd \"\$@\"; }"
# TAB completes, then says so on the terminal.
run "zstyle ':completion:*' menu no; test-complete() { zle complete-word; zle -I; print COMP''LETED; }; zle -N test-complete; bindkey '^I' test-complete"
n=0
for line in "$@"; do
    (( n++ ))
    : > $outdir/$n
    run "OUT=${(q)outdir}/$n"
    zpty -w -n z "$line"$'\t'
    zpty -r z got '*COMPLETED*' || exit 2
    zpty -w -n z $'\C-u'
    run :
done
zpty -d z
