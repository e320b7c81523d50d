# bash completion for varnoth-cli                          -*- shell-script -*-
# The options are those of each command's --help; tests/tst_completions.sh
# checks that none is missing.

_varnoth_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local commands='locate whois rdap update-data'
    local command='' i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version -V" -- "$cur"))
        return
    fi

    local options
    case $command in
        locate)
            case $prev in
                --format)
                    COMPREPLY=($(compgen -W 'tsv csv geoiplookup json' -- "$cur"))
                    return
                    ;;
                --database | --database6 | --asn-database | --asn-database6)
                    _filedir
                    return
                    ;;
                --field)
                    # a field number: nothing to offer
                    return
                    ;;
            esac
            options='--format --field --database --database6 --asn --asn-database --asn-database6
                --every-line -q --quiet --help --version -V'
            ;;
        whois)
            case $prev in
                --server | -h)
                    _known_hosts_real -- "$cur"
                    return
                    ;;
                --timeout | --resolve | -p)
                    # a number, or HOST:ADDRESS: nothing to offer
                    return
                    ;;
            esac
            options='--server -h -p --no-follow --timeout --resolve --help --version -V'
            ;;
        rdap)
            case $prev in
                --cacert)
                    _filedir
                    return
                    ;;
                --bootstrap)
                    _filedir -d
                    return
                    ;;
                --format)
                    COMPREPLY=($(compgen -W 'tsv csv' -- "$cur"))
                    return
                    ;;
                --type)
                    COMPREPLY=($(compgen -W 'domain ip autnum entity nameserver help' -- "$cur"))
                    return
                    ;;
                --server | --bootstrap-url | --timeout | --resolve | --max-age | --rate)
                    # a URL, a number, HOST:ADDRESS or HOST=N/SECONDS: nothing to offer
                    return
                    ;;
            esac
            options='--server --type --no-follow --no-whois --json --format --every-line --max-age --rate
                -q --quiet --timeout --cacert --resolve
                --bootstrap --update-bootstrap --bootstrap-url --no-bootstrap-refresh --help --version -V'
            ;;
        update-data)
            case $prev in
                --from | --key)
                    _filedir
                    return
                    ;;
                --to)
                    _filedir -d
                    return
                    ;;
            esac
            options='--from --to --system --key --no-verify --help --version -V'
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
