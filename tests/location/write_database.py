# Writes a location database with Debian's python3-location: write_database.py
# OUTPUT KEY|- < LINES, LINES holding tab-separated lines "as NUMBER NAME" and
# "net PREFIX COUNTRY ASN FLAGS" (empty fields for none; FLAGS a comma list of
# anycast, satellite, proxy, drop). KEY is the PEM private key to sign with.
import location
import sys

out, key = sys.argv[1], sys.argv[2]
writer = location.Writer(open(key, "r")) if key != "-" else location.Writer()
writer.vendor = "Varnoth Test"
writer.description = "made by the tests"
writer.license = "CC BY-SA 4.0"
flags = {"anycast": location.NETWORK_FLAG_ANYCAST, "satellite": location.NETWORK_FLAG_SATELLITE_PROVIDER,
         "proxy": location.NETWORK_FLAG_ANONYMOUS_PROXY, "drop": location.NETWORK_FLAG_DROP}
for line in sys.stdin.read().splitlines():
    fields = line.split("\t")
    if fields[0] == "as":
        writer.add_as(int(fields[1])).name = fields[2]
    elif fields[0] == "net":
        network = writer.add_network(fields[1])
        if fields[2]:
            network.country_code = fields[2]
        if fields[3]:
            network.asn = int(fields[3])
        for flag in filter(None, fields[4].split(",")):
            network.set_flag(flags[flag])
writer.write(out)
