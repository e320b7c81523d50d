# What libloc answers for each address on standard input, through Debian's
# python3-location: "address<TAB>country<TAB>asn<TAB>as name" a line, empty
# fields for none. With --edges, the first and last address of every network
# of the database instead.
import location
import sys

database = location.Database(sys.argv[1])
if len(sys.argv) > 2 and sys.argv[2] == "--edges":
    for network in database.networks:
        print(network.first_address)
        print(network.last_address)
    sys.exit(0)
for address in sys.stdin.read().split():
    network = database.lookup(address)
    if network is None:
        print(address, "", "", "", sep="\t")
        continue
    name = ""
    if network.asn:
        found = database.get_as(network.asn)
        name = found.name if found else ""
    print(address, network.country_code or "", network.asn or "", name, sep="\t")
