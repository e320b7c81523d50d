# bash completion for varnoth-cli                          -*- shell-script -*-
# The options are those of each command's --help; tests/tst_completions.sh
# checks that none is missing.

_varnoth_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local commands='locate whois'
    local command='' i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi

    local options
    case $command in
        locate)
            case $prev in
                --format)
                    COMPREPLY=($(compgen -W 'tsv geoiplookup json' -- "$cur"))
                    return
                    ;;
                --database | --database6)
                    _filedir
                    return
                    ;;
            esac
            options='--format --database --database6 --help'
            ;;
        whois)
            case $prev in
                --server)
                    _known_hosts_real -- "$cur"
                    return
                    ;;
                --timeout | --resolve)
                    # a number, or HOST:ADDRESS: nothing to offer
                    return
                    ;;
            esac
            options='--server --no-follow --timeout --resolve --help'
            ;;
        *)
            return
            ;;
    esac

    # the value of an option not handled above
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
} &&
    complete -F _varnoth_cli varnoth-cli

# ex: filetype=sh
