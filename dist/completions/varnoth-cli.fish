# fish completion for varnoth-cli. The options are those of each command's
# --help; tests/tst_completions.sh checks that none is missing.

set -l commands locate whois

complete -c varnoth-cli -f
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -a locate -d 'Country of IPv4 and IPv6 addresses'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -a whois -d 'Ask WHOIS servers, following their pointers'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Describe the commands'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Version and the date of the country data'

complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l help -d 'Describe the command'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l format -x -a 'tsv geoiplookup json' -d 'Output format'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l database -r -F -d 'IPv4 country database'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l database6 -r -F -d 'IPv6 country database'

complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l help -d 'Describe the command'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l server -x -a '(__fish_print_hostnames)' -d 'Start at this server (HOST[:PORT])'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l no-follow -d 'Ask the first server only'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l timeout -x -d 'Time-outs of every server, in seconds'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l resolve -x -d 'HOST:ADDRESS[:PORT] for server HOST'
