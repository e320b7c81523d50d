# fish completion for varnoth-cli. The options are those of each command's
# --help; tests/tst_completions.sh checks that none is missing.

set -l commands locate whois rdap

complete -c varnoth-cli -f
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -a locate -d 'Country of IPv4 and IPv6 addresses'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -a whois -d 'Ask WHOIS servers, following their pointers'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'Describe the commands'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -a rdap -d 'Ask RDAP servers (HTTPS), WHOIS where there is none'
complete -c varnoth-cli -n "not __fish_seen_subcommand_from $commands" -l version -s V -d 'Version and the dates of the data'

complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l help -d 'Describe the command'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l format -x -a 'tsv geoiplookup json' -d 'Output format'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l database -r -F -d 'IPv4 country database'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l database6 -r -F -d 'IPv6 country database'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l asn -d 'Add the AS of each address'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l asn-database -r -F -d 'IPv4 AS database'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l asn-database6 -r -F -d 'IPv6 AS database'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l every-line -d 'One output line for every input line'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l quiet -s q -d 'Only the line that counts inputs not read'
complete -c varnoth-cli -n '__fish_seen_subcommand_from locate' -l version -s V -d 'Version and the dates of the data'

complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l help -d 'Describe the command'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l server -s h -x -a '(__fish_print_hostnames)' -d 'Start at this server (HOST[:PORT])'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -s p -x -d 'Port of the first server'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l version -s V -d 'Version and the dates of the data'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l no-follow -d 'Ask the first server only'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l timeout -x -d 'Time-outs of every server, in seconds'
complete -c varnoth-cli -n '__fish_seen_subcommand_from whois' -l resolve -x -d 'HOST:ADDRESS[:PORT] for server HOST'

complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l help -d 'Describe the command'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l version -s V -d 'Version and the dates of the data'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l server -x -d 'Ask this RDAP base URL (https://)'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l no-follow -d 'Do not follow the link to the registrar'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l no-whois -d 'No WHOIS where there is no RDAP server'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l json -d 'Each response as a line of JSON'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l format -x -a 'tsv csv' -d 'One record per query'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l every-line -d 'A record for every input line'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l max-age -x -d 'Use cached answers younger than this, in seconds'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l rate -x -d 'HOST=N/SECONDS: at most N requests to HOST'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l quiet -s q -d 'No progress line and no account'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l timeout -x -d 'Time-out to connect and of each request, in seconds'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l cacert -r -F -d 'CA certificates to trust (PEM)'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l resolve -x -d 'HOST:ADDRESS[:PORT] for host HOST'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l bootstrap -x -a '(__fish_complete_directories)' -d 'Read the bootstrap files from this folder'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l update-bootstrap -d 'Download the bootstrap files into the cache'
complete -c varnoth-cli -n '__fish_seen_subcommand_from rdap' -l bootstrap-url -x -d 'Download them from this URL'
